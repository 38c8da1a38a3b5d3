/*
 * Binds the SHA module to SHA-256 through the shared OpenSSL digest helpers, checking the handle
 * before Update and Finish so misuse is reported here.
 */
#include "Core/Lib/Hash/SHA.h"

#include <openssl/evp.h>

#include "Core/Framework/Assert.h"
#include "Core/Lib/Hash/EvpDigest.h"

namespace SHA {

void Begin(Hash::Handle& handle) { EvpDigest::Begin(handle, EVP_sha256()); }

void Update(Hash::Handle& handle, const void* data, uint32 size) {
  VX_ASSERT(handle.IsValid(), "Invalid handle");
  EvpDigest::Update(handle, data, size);
}

void Finish(Hash::Handle& handle, Hash::Digest& digest) {
  VX_ASSERT(handle.IsValid(), "Invalid handle");
  EvpDigest::Finish(handle, digest);
}

}  // namespace SHA
