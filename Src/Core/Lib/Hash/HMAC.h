#pragma once
// Keyed message authentication (HMAC) through OpenSSL, for request signing.
#include "Core/Lib/Hash/Hash.h"

namespace Hmac {

enum Algorithm : int32 { kSHA1 = 0, kSHA256 = 1 };

// HMAC of the data under the key into digest (20 or 32 bytes).
void Compute(Algorithm algorithm, const void* key, uint64 keyLength, const void* data,
             uint64 length, Hash::Digest& digest);

}  // namespace Hmac
