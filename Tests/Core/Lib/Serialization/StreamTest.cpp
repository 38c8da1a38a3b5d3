// The stream base: typed transfers in both byte orders, mode checks, names
// and identity.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Support/ExpectFatal.h"

namespace {

struct OrderCase {
  Endian endian;
  uint8 expected32[8];   // two 32-bit values
  uint8 expected64[8];   // one 64-bit value
};

TEST(Stream, TypedWritesFollowByteOrderAndReadsUndoIt) {
  const OrderCase cases[] = {
      {Endian::kBig, {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0},
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {Endian::kLittle, {0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0},
       {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
  };
  const uint32 values32[2] = {0x01020304u, 0xA0B0C0D0u};
  const uint64 value64 = 0x1122334455667788ull;
  const uint8 bytes[3] = {0xFF, 0x00, 0x7F};
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(int32(c.endian));
    // A growable stream in this case's byte order, so each typed element is swapped on the way out
    // where that order needs it.
    Stream_Memory out(c.endian, _("Out"));
    EXPECT_TRUE(out.WriteElements(values32, 4, 2));
    EXPECT_TRUE(out.WriteValue(value64));
    EXPECT_TRUE(out.WriteElements(bytes, 1, 3));
    // 2 * 4 + 8 + 3 = 19 bytes; one-byte elements need no swap in either order.
    ASSERT_EQ(out.Tell(), 19);
    EXPECT_EQ(std::memcmp(out.Data(), c.expected32, 8), 0);
    EXPECT_EQ(std::memcmp(out.Data() + 8, c.expected64, 8), 0);
    EXPECT_EQ(std::memcmp(out.Data() + 16, bytes, 3), 0);  // 8-bit data unchanged

    // The reader windows out's own block, so out must stay alive while in reads; it uses the same
    // byte order, which is what undoes the swap.
    Stream_Memory in(_("In"), out.Data(), out.Data() + out.Tell(), c.endian);
    uint32 read32[2] = {};
    uint64 read64 = 0;
    uint8 readBytes[3] = {};
    EXPECT_TRUE(in.ReadElements(read32, 4, 2));
    EXPECT_TRUE(in.ReadValue(read64));
    EXPECT_TRUE(in.ReadElements(readBytes, 1, 3));
    EXPECT_EQ(read32[0], values32[0]);
    EXPECT_EQ(read32[1], values32[1]);
    EXPECT_EQ(read64, value64);
    EXPECT_EQ(std::memcmp(readBytes, bytes, 3), 0);
  }
}

TEST(Stream, BigEndianManyElementsCrossScratchChunks) {
  // More elements than one internal scratch block holds.
  const uint32 count = 3000;
  uint32 values[count];
  for (uint32 i = 0; i < count; ++i) values[i] = i * 2654435761u;
  Stream_Memory out(Endian::kBig, _("Out"));
  // 3000 * 4 = 12000 bytes go out; the loop below rebuilds each value from its bytes by hand, most
  // significant first, without going through the stream's read path.
  ASSERT_TRUE(out.WriteElements(values, 4, count));
  ASSERT_EQ(out.Tell(), int64(count) * 4);
  const uint8* bytes = out.Data();
  for (uint32 i = 0; i < count; ++i) {
    uint32 decoded = uint32(bytes[4 * i]) << 24 | uint32(bytes[4 * i + 1]) << 16 |
                     uint32(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
    ASSERT_EQ(decoded, values[i]) << i;
  }
  EXPECT_EQ(values[1], 2654435761u);  // the source is left as it was
}

TEST(Stream, WrongModeAndUnknownEndianAreFatal) {
  uint8 buffer[8] = {};
  uint32 value = 1;
  Stream_Memory reader(_("Reader"), buffer, buffer + 8, StreamMode::kRead);
  // Each typed transfer checks the stream's mode first, so a reader refuses writes and a growable
  // writer refuses reads.
  VX_EXPECT_FATAL(reader.WriteElements(&value, 4, 1), "mode == StreamMode::kWrite");
  Stream_Memory writer(Endian::kLittle, _("Writer"));
  VX_EXPECT_FATAL(writer.ReadElements(&value, 4, 1), "mode == StreamMode::kRead");
  // Endian(7) names no byte order; the failure comes at the first typed write, not at
  // construction.
  Stream_Memory odd(_("Odd"), buffer, buffer + 8, StreamMode::kWrite, Endian(7));
  VX_EXPECT_FATAL(odd.WriteElements(&value, 4, 1), "Unknown endian value");
}

TEST(Stream, WriteTextWritesBytesWithoutTerminator) {
  Stream_Memory out(Endian::kLittle, _("Json"));
  out.WriteText(_n("{\n"));
  out.WriteText(_n("\t\t"));
  out.WriteText(NarrowStringRef("caf\xc3\xa9"));
  // 2 + 2 + 5 = 9: the last character's two-byte sequence counts as two bytes, and no terminator
  // is added.
  ASSERT_EQ(out.Tell(), 9);
  EXPECT_EQ(std::memcmp(out.Data(), "{\n\t\tcaf\xc3\xa9", 9), 0);
}

TEST(Stream, NameIsCutTo127CodeUnits) {
  tchar longName[200];
  // 199 letters plus a terminator; only the first 127 are kept, followed by a terminator.
  for (int32 i = 0; i < 199; ++i) longName[i] = tchar(u'a' + i % 26);
  longName[199] = 0;
  Stream_Memory stream(Endian::kLittle, StringRef(longName));
  const tchar* name = stream.GetName();
  int32 length = 0;
  while (name[length]) ++length;
  EXPECT_EQ(length, 127);
  EXPECT_EQ(std::memcmp(name, longName, 127 * sizeof(tchar)), 0);
}

TEST(Stream, IsSameIsIdentity) {
  Stream_Memory a(Endian::kLittle, _("Same"));
  Stream_Memory b(Endian::kLittle, _("Same"));
  // Two streams with the same name and settings still differ: IsSame compares objects, and null
  // matches nothing.
  EXPECT_TRUE(a.IsSame(&a));
  EXPECT_FALSE(a.IsSame(&b));
  EXPECT_FALSE(a.IsSame(nullptr));
}

}  // namespace
