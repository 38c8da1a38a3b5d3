// MurmurHash3 x86 32-bit against the reference implementation's outputs.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Lib/Hash/MurmurHash3.h"

namespace {

// In MurmurHash3, lengths 1 to 3 run only the tail step, length 4 runs one full block, and the
// longer texts run both.
TEST(MurmurHash3, ReferenceVectors) {
  const struct {
    const char* data;
    int32 length;
    uint32 seed;
    uint32 expected;
  } vectors[] = {
      {"", 0, 0, 0},
      {"", 0, 1, 0x514E28B7},
      {"", 0, 0xffffffff, 0x81F16F39},
      {"\0\0\0\0", 4, 0, 0x2362F9DE},
      {"\xff\xff\xff\xff", 4, 0, 0x76293B50},
      {"\x21\x43\x65\x87", 4, 0x5082EDEE, 0x2362F9DE},
      {"a", 1, 0x9747b28c, 0x7FA09EA6},
      {"aa", 2, 0x9747b28c, 0x5D211726},
      {"aaa", 3, 0x9747b28c, 0x283E0130},
      {"aaaa", 4, 0x9747b28c, 0x5A97808A},
      {"abc", 3, 0, 0xB3DD93FA},
      {"Hello, world!", 13, 0x9747b28c, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 43, 0x9747b28c, 0x2FA826CD},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.data);
    // The output starts with a value that none of the cases expects, so a call that leaves it
    // unwritten fails.
    uint32 hash = 0xdeadbeef;
    MurmurHash3_32(v.data, v.length, v.seed, &hash);
    EXPECT_EQ(hash, v.expected);
  }
}

TEST(MurmurHash3, UnalignedInputHashesLikeAligned) {
  const char text[] = "The quick brown fox jumps over the lazy dog";
  // Copying into byte 1 of an 8-aligned buffer makes the hash read from an odd address. The 43
  // bytes fit in 64.
  alignas(8) char buffer[64];
  std::memcpy(buffer + 1, text, sizeof(text) - 1);
  uint32 aligned = 0, unaligned = 0;
  MurmurHash3_32(text, int32(sizeof(text) - 1), 0x9747b28c, &aligned);
  MurmurHash3_32(buffer + 1, int32(sizeof(text) - 1), 0x9747b28c, &unaligned);
  EXPECT_EQ(aligned, unaligned);
}

}  // namespace
