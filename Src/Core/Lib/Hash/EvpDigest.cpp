/*
 * Drives one OpenSSL digest context per handle: Begin allocates and initialises it for the given
 * algorithm, Update feeds bytes to it, and Finish writes the digest, frees the context and clears
 * the handle.
 */
#include "Core/Lib/Hash/EvpDigest.h"

#include <openssl/evp.h>

#include "Core/Framework/Assert.h"

namespace EvpDigest {

void Begin(Hash::Handle& handle, const EVP_MD* algorithm) {
  handle.ctx = EVP_MD_CTX_new();
  VX_ASSERT(handle.IsValid(), "Out of memory");
  EVP_DigestInit_ex(handle.ctx, algorithm, nullptr);
}

void Update(Hash::Handle& handle, const void* data, uint32 size) {
  EVP_DigestUpdate(handle.ctx, data, size);
}

void Finish(Hash::Handle& handle, Hash::Digest& digest) {
  unsigned int size = 0;
  EVP_DigestFinal_ex(handle.ctx, digest.bytes, &size);
  digest.size = size;
  EVP_MD_CTX_free(handle.ctx);
  handle.ctx = nullptr;
}

}  // namespace EvpDigest
