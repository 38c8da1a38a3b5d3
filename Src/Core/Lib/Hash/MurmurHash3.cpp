/*
 * Hashes a byte range with 32-bit MurmurHash3. Four-byte blocks are mixed into the running value,
 * and the last one to three bytes are folded in. Then the length and a final avalanche mix are
 * applied.
 */
#include "Core/Lib/Hash/MurmurHash3.h"

#include <cstring>

#include "Core/Framework/Assert.h"

namespace {

// Only called with shifts of 13 and 15, so neither shift reaches 32.
inline uint32 Rotl32(uint32 x, int8 r) { return (x << r) | (x >> (32 - r)); }

inline uint32 FinalMix(uint32 h) {
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

}  // namespace

void MurmurHash3_32(const void* key, int32 length, uint32 seed, uint32* out) {
  // A negative length would read before the tail.
  VX_ASSERT(length >= 0, "Invalid data length");
  const uint8* data = static_cast<const uint8*>(key);
  const int32 blockCount = length / 4;
  const uint32 c1 = 0xcc9e2d51;
  const uint32 c2 = 0x1b873593;
  uint32 h1 = seed;

  for (int32 i = 0; i < blockCount; ++i) {
    // Blocks are little-endian words; memcpy keeps unaligned input legal.
    uint32 k1;
    std::memcpy(&k1, data + i * 4, 4);
    k1 *= c1;
    k1 = Rotl32(k1, 15);
    k1 *= c2;
    h1 ^= k1;
    h1 = Rotl32(h1, 13);
    h1 = h1 * 5 + 0xe6546b64;
  }

  const uint8* tail = data + blockCount * 4;
  uint32 k1 = 0;
  // The low two bits count the leftover bytes. For length 7, one block is mixed, and case 3 then
  // folds in tail[2], tail[1] and tail[0] before the shared mixing steps.
  switch (length & 3) {
    case 3: k1 ^= uint32(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint32(tail[1]) << 8; [[fallthrough]];
    case 1:
      k1 ^= tail[0];
      k1 *= c1;
      k1 = Rotl32(k1, 15);
      k1 *= c2;
      h1 ^= k1;
  }

  h1 ^= uint32(length);
  *out = FinalMix(h1);
}
