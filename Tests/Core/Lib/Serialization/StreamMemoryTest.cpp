// Memory stream: window bounds, growth rule, byte order of typed transfers,
// and the fatal reports of misuse (each in a child process).
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Support/ExpectFatal.h"

namespace {

// One seek on a fresh ten-byte window: expectedTell is the position Tell must then report, or -1
// when the seek must end the child process with fatalText in its report.
struct SeekCase {
  int64 offset;
  SeekOrigin origin;
  int64 expectedTell;  // -1: fatal
  const char* fatalText;
};

// Offsets from kEnd count backwards, so 3 from the end of ten bytes lands on 7, and 11 from the
// end would land on -1, which is reported as past the beginning by 1 byte, just as -1 from kEnd is
// past the end.
TEST(StreamMemory, SeekWithinAndPastTenByteWindow) {
  const SeekCase cases[] = {
      {10, SeekOrigin::kBegin, 10, nullptr},
      {0, SeekOrigin::kBegin, 0, nullptr},
      {0, SeekOrigin::kEnd, 10, nullptr},
      {3, SeekOrigin::kEnd, 7, nullptr},
      {11, SeekOrigin::kBegin, -1, "Seek of 11 bytes, past end by 1 bytes"},
      {-1, SeekOrigin::kEnd, -1, "Seek of -1 bytes, past end by 1 bytes"},
      {-1, SeekOrigin::kBegin, -1, "Seek of -1 bytes, past beginning by 1 bytes"},
      {11, SeekOrigin::kEnd, -1, "Seek of 11 bytes, past beginning by 1 bytes"},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.offset);
    // Each case builds its own buffer and stream, so every seek starts from position 0.
    uint8 buffer[10] = {};
    Stream_Memory stream(_("Window"), buffer, buffer + 10, StreamMode::kRead);
    if (c.expectedTell >= 0) {
      EXPECT_TRUE(stream.Seek(c.offset, c.origin));
      EXPECT_EQ(stream.Tell(), c.expectedTell);
    } else {
      VX_EXPECT_FATAL(stream.Seek(c.offset, c.origin), c.fatalText);
    }
  }
}

TEST(StreamMemory, SeekFromCurrentIsRelative) {
  uint8 buffer[10] = {};
  Stream_Memory stream(_("Window"), buffer, buffer + 10, StreamMode::kRead);
  stream.Seek(4, SeekOrigin::kBegin);
  // kCurrent adds to the present position: 4 + 3 = 7, then 7 - 7 = 0, so one more step back lies
  // one byte before the start.
  stream.Seek(3, SeekOrigin::kCurrent);
  EXPECT_EQ(stream.Tell(), 7);
  stream.Seek(-7, SeekOrigin::kCurrent);
  EXPECT_EQ(stream.Tell(), 0);
  VX_EXPECT_FATAL(stream.Seek(-1, SeekOrigin::kCurrent), "past beginning by 1 bytes");
}

TEST(StreamMemory, ReadPastEndIsFatalNamingStreamAndSize) {
  const uint8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Stream_Memory stream(_("Input"), data, data + 8);
  uint8 out[8] = {};
  EXPECT_EQ(stream.Read(out, 4), 4u);
  EXPECT_EQ(out[3], 4);
  // The failing read runs in a child process, so this stream still stands at 4 afterwards and the
  // next read gets the last four bytes, 5 through 8.
  VX_EXPECT_FATAL(stream.Read(out, 5), "Input: READ of 5 bytes failed");
  // Four left: reading exactly them is fine.
  EXPECT_EQ(stream.Read(out, 4), 4u);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[3], 8);
}

TEST(StreamMemory, ReadingGrowableStreamBeforeAnyWriteIsFatal) {
  // A growable stream holds no block until its first write, so a read finds null data rather than
  // an empty range.
  Stream_Memory stream(Endian::kLittle, _("Empty"));
  uint8 out[1];
  VX_EXPECT_FATAL(stream.Read(out, 1), "NULL data");
}

TEST(StreamMemory, WindowWithEndBeforeBeginIsFatal) {
  // The '.*' lets any text stand between the failed condition and its message in the report.
  uint8 buffer[4];
  VX_EXPECT_FATAL(Stream_Memory(_("Bad"), buffer + 4, buffer, StreamMode::kRead),
                  "begin <= end.*Invalid input range");
}

struct GrowthCase {
  const char* name;
  uint32 pieceSize;
  uint32 pieces;
  uint64 expectedCapacity;
};

// The expected capacities match doubling the old capacity plus 512: from 0 that is 1024, at 1100
// bytes 2 * (1024 + 512) = 3072, and at 3100 bytes 2 * (3072 + 512) = 7168; single writes of 1025
// and 3000 bytes expect 2048 and 4096.
TEST(StreamMemory, GrowthDoublesWithMinimumStep) {
  const GrowthCase cases[] = {
      {"one byte", 1, 1, 1024},
      {"512 bytes", 512, 1, 1024},
      {"1025 bytes", 1025, 1, 2048},
      {"3000 bytes at once", 3000, 1, 4096},
      {"ten 100-byte pieces", 100, 10, 1024},
      {"eleven 100-byte pieces", 100, 11, 3072},
      {"twenty 100-byte pieces", 100, 20, 3072},
      {"thirty-one 100-byte pieces", 100, 31, 7168},
  };
  uint8 source[4096];
  // Pieces start at (i * 37) % 1000, at most 999, so even a 3000-byte piece ends by byte 3999
  // inside the 4096-byte source; the i * 7 pattern makes neighbouring pieces differ.
  for (uint32 i = 0; i < sizeof(source); ++i) source[i] = uint8(i * 7);
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stream_Memory stream(Endian::kLittle, _("Growing"));
    EXPECT_EQ(stream.Data(), nullptr);
    for (uint32 i = 0; i < c.pieces; ++i) {
      ASSERT_EQ(stream.Write(source + (i * 37) % 1000, c.pieceSize), c.pieceSize);
    }
    EXPECT_EQ(stream.Capacity(), c.expectedCapacity);
    EXPECT_EQ(uint64(stream.Tell()), uint64(c.pieceSize) * c.pieces);
    // Every piece survives the moves between blocks.
    for (uint32 i = 0; i < c.pieces; ++i) {
      ASSERT_EQ(std::memcmp(stream.Data() + i * c.pieceSize, source + (i * 37) % 1000, c.pieceSize), 0)
          << "piece " << i;
    }
  }
}

TEST(StreamMemory, WindowWrittenPastEndMovesToOwnedBufferAndLeavesCallersAlone) {
  uint8 buffer[4] = {0, 0, 0, 0};
  Stream_Memory stream(_("Window"), buffer, buffer + 4, StreamMode::kWrite);
  const uint8 first[3] = {1, 2, 3};
  const uint8 second[3] = {4, 5, 6};
  stream.Write(first, 3);
  EXPECT_FALSE(stream.OwnsBuffer());
  EXPECT_EQ(buffer[2], 3);
  // Six bytes no longer fit the four-byte window, so the stream copies what it holds into its own
  // block of 2 * (4 + 512) = 1032 bytes and writes the tail there.
  stream.Write(second, 3);
  EXPECT_TRUE(stream.OwnsBuffer());
  EXPECT_EQ(stream.Capacity(), 2u * (4 + 512));
  EXPECT_EQ(stream.Tell(), 6);
  const uint8 expected[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(stream.Data(), expected, 6), 0);
  EXPECT_EQ(buffer[3], 0);  // untouched: the tail went to the new block
  // Writing after a seek back changes the owned copy only.
  stream.Seek(0, SeekOrigin::kBegin);
  stream.Write(second, 1);
  EXPECT_EQ(stream.Data()[0], 4);
  EXPECT_EQ(buffer[0], 1);
}

TEST(StreamMemory, ZeroByteTransfersChangeNothing) {
  Stream_Memory growable(Endian::kLittle, _("Growing"));
  EXPECT_EQ(growable.Write("x", 0), 0u);
  EXPECT_EQ(growable.Tell(), 0);
  uint8 buffer[2] = {};
  Stream_Memory window(_("Window"), buffer, buffer + 2, StreamMode::kRead);
  EXPECT_EQ(window.Read(buffer, 0), 0u);
  EXPECT_EQ(window.Tell(), 0);
}

}  // namespace
