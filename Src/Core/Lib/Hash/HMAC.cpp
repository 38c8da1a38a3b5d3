/*
 * Computes a one-shot HMAC with OpenSSL's HMAC call, choosing the digest algorithm from the enum.
 */
#include "Core/Lib/Hash/HMAC.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "Core/Framework/Assert.h"

namespace Hmac {

void Compute(Algorithm algorithm, const void* key, uint64 keyLength, const void* data,
             uint64 length, Hash::Digest& digest) {
  // Any value other than kSHA256 selects SHA-1.
  const EVP_MD* md = algorithm == kSHA256 ? EVP_sha256() : EVP_sha1();
  // OpenSSL takes the key length as an int, so longer keys cannot be passed.
  VX_ASSERT(keyLength <= 0x7fffffffu, "Number out of range");
  unsigned int size = 0;
  digest = Hash::Digest();
  unsigned char* result = ::HMAC(md, key, int(keyLength), static_cast<const unsigned char*>(data),
                                 size_t(length), digest.bytes, &size);
  VX_ASSERT(result != nullptr, "HMAC failed");
  digest.size = size;
}

}  // namespace Hmac
