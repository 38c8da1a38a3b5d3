#include "Core/Lib/Hash/SHA.h"

#include <openssl/evp.h>

#include "Core/Framework/Assert.h"

namespace SHA {

void Begin(Hash::Handle& handle) {
  handle.ctx = EVP_MD_CTX_new();
  VX_ASSERT(handle.IsValid(), "Out of memory");
  EVP_DigestInit_ex(handle.ctx, EVP_sha256(), nullptr);
}

void Update(Hash::Handle& handle, const void* data, uint32 size) {
  VX_ASSERT(handle.IsValid(), "Invalid handle");
  EVP_DigestUpdate(handle.ctx, data, size);
}

void Finish(Hash::Handle& handle, Hash::Digest& digest) {
  VX_ASSERT(handle.IsValid(), "Invalid handle");
  unsigned int size = 0;
  EVP_DigestFinal_ex(handle.ctx, digest.bytes, &size);
  digest.size = size;
  EVP_MD_CTX_free(handle.ctx);
  handle.ctx = nullptr;
}

}  // namespace SHA
