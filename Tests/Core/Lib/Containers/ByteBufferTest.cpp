/*
 * Checks a byte buffer's growth rules: capacity rounds up to the granularity, never shrinks, and
 * at least doubles when appends outgrow it, while the bytes already stored are kept. Free resets
 * data, size and capacity, and a second Free on an empty buffer must not fail. The log fixture
 * records memory events in the order they happen, so the heap test's indices depend on both
 * allocation order and destruction order. A zero granularity must end the process with a fatal
 * message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Lib/Containers/ByteBuffer.h"
#include "Support/ExpectFatal.h"
#include "Support/MemEventCapture.h"

namespace {

TEST(ByteBuffer, GrowsInGranularStepsAndNeverShrinks) {
  // Each case sets a granularity and resizes to the three sizes in turn. For {1024, {1024, 1025,
  // 10}}, 1024 fits one step, 1025 needs two steps (2048), and 10 keeps 2048. For {100, {250}},
  // 250 rounds up to 300.
  struct Case {
    uint32 granularity;
    uint32 sizes[3];
    uint32 capacity;
  } cases[] = {
      {1024, {1, 0, 0}, 1024},
      {1024, {1024, 1025, 10}, 2048},
      {1024, {3000, 5, 0}, 3072},
      {100, {250, 0, 0}, 300},
      {1, {7, 3, 0}, 7},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    buffer.SetGranularity(c.granularity);
    for (uint32 size : c.sizes) buffer.Resize(size);
    // The last size is the final one because a trailing 0 is also a resize.
    EXPECT_EQ(buffer.Size(), c.sizes[2]);
    EXPECT_EQ(buffer.Capacity(), c.capacity) << "granularity " << c.granularity;
  }
}

TEST(ByteBuffer, GrowthKeepsTheContents) {
  ByteBuffer buffer;
  buffer.Resize(1000);
  for (uint32 i = 0; i < 1000; ++i) buffer.Data()[i] = uint8(i * 31);
  // The buffer grows far past its first block, so the first 1000 bytes must be carried into the
  // new one.
  buffer.Resize(1 << 20);
  bool same = true;
  for (uint32 i = 0; i < 1000; ++i) same = same && buffer.Data()[i] == uint8(i * 31);
  EXPECT_TRUE(same);
  // Appending the buffer's own bytes while it has to move.
  buffer.Resize(1024);
  buffer.Append(buffer.Data(), 1024);
  EXPECT_EQ(buffer.Size(), 2048u);
  // The appended half must equal the first half byte for byte.
  EXPECT_EQ(std::memcmp(buffer.Data(), buffer.Data() + 1024, 1024), 0);
}

// Filling a buffer piece by piece moves it a logarithmic number of times, and
// its capacity stays a multiple of the granularity.
TEST(ByteBuffer, AppendingAtLeastDoublesTheCapacity) {
  // The three granularities are larger than a piece, equal to it, and far smaller than it.
  for (uint32 granularity : {1024u, 100u, 1u}) {
    ByteBuffer buffer;
    buffer.SetGranularity(granularity);
    uint8 piece[100];
    uint32 lastCapacity = 0;
    int32 growths = 0;
    for (uint32 i = 0; i < 20000; ++i) {
      // Each piece holds the low byte of its index, so the last byte of each piece can be checked
      // afterwards.
      std::memset(piece, int(i & 0xff), sizeof(piece));
      buffer.Append(piece, sizeof(piece));
      if (buffer.Capacity() == lastCapacity) continue;
      ++growths;
      EXPECT_EQ(buffer.Capacity() % granularity, 0u) << granularity;
      // The first growth compares against 0, so only later growths test the doubling.
      EXPECT_GE(buffer.Capacity(), 2 * lastCapacity) << granularity;
      lastCapacity = buffer.Capacity();
    }
    // 20000 pieces of 100 bytes make 2,000,000 bytes, which about 21 doublings from a single byte
    // reach, plus the first allocation.
    EXPECT_LE(growths, 22) << granularity;  // log2(2,000,000) + 1
    bool intact = buffer.Size() == 20000u * sizeof(piece);
    for (uint32 i = 0; intact && i < 20000; ++i) intact = buffer.Data()[i * sizeof(piece) + 99] == uint8(i & 0xff);
    EXPECT_TRUE(intact) << granularity;
  }
}

TEST(ByteBuffer, FreeEmptiesIt) {
  ByteBuffer buffer;
  buffer.Resize(5);
  buffer.Free();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Capacity(), 0u);
  buffer.Free();
}

using ByteBufferLog = TestSupport::MemEventLogTest;

TEST_F(ByteBufferLog, TheBlockComesFromTheBuffersHeap) {
  {
    ByteBuffer general;
    general.Resize(10);
    ByteBuffer network(Mem::kHeapNet);
    network.Resize(10);
  }
  std::vector<TestSupport::SeenMemEvent> events = Drain();
  // Each growth is a reallocation: a free and an alloc, then the final free.
  ASSERT_EQ(events.size(), 6u);
  // Index 1 is the general buffer's block: a 10-byte request rounded up to 1024 bytes from the
  // tool heap.
  EXPECT_EQ(events[1].heap, Mem::kHeapTool);
  EXPECT_EQ(events[1].size, 1024u);
  EXPECT_EQ(events[3].heap, Mem::kHeapNet);
  EXPECT_EQ(events[4].heap, Mem::kHeapNet);  // network goes first
  // Destructors run in reverse order of construction, so the general buffer's free comes last.
  EXPECT_EQ(events[5].heap, Mem::kHeapTool);
}

TEST(ByteBufferDeathTest, ZeroGranularityIsFatal) {
  ByteBuffer buffer;
  VX_EXPECT_FATAL(buffer.SetGranularity(0), "newGranularity > 0 Granularity cannot be 0");
}

}  // namespace
