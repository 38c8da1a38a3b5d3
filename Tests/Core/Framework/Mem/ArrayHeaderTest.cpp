/*
 * Checks the hidden header that array allocation puts in front of the first element: 6 bytes
 * holding the magic 0xFC, the power of two of the alignment and the element count. Padding goes in
 * front of the header so that the elements keep their alignment. Tests using the MemEventLogTest
 * fixture read the alloc and free events through Drain to find where the real block starts. Other
 * tests check that elements are constructed and destroyed, and that a wrong magic byte is fatal
 * when the array is deleted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Support/ExpectFatal.h"
#include "Support/MemEventCapture.h"

namespace {

// 16-byte alignment forces padding in front of the 6-byte header.
struct alignas(16) Vec4 {
  float v[4];
};

// Counts constructions minus destructions, so it returns to 0 only when every element has been
// destroyed.
int32 liveCounted = 0;
struct Counted {
  Counted() { ++liveCounted; }
  ~Counted() { --liveCounted; }
  int32 payload = 7;
};

using ArrayHeaderLog = TestSupport::MemEventLogTest;

TEST_F(ArrayHeaderLog, AlignedArrayIsPaddedInFrontOfItsHeader) {
  Vec4* first = VX_NEW_ARRAY(Mem::kHeapMath, Vec4, 3);
  const uint8* bytes = reinterpret_cast<const uint8*>(first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  // Magic, then alignment power 4 (2^4 = 16), then the count 3 in the last four bytes.
  const uint8 header[6] = {0xFC, 4, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes - 6, header, 6), 0);
  VX_DELETE_ARRAY(Mem::kHeapMath, first);

  // 10 bytes of padding and the 6-byte header: the block starts 16 bytes
  // before the first element, and that is the block freed.
  std::vector<TestSupport::SeenMemEvent> events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, Mem::kEventAlloc);
  EXPECT_EQ(events[0].ptr, bytes - 16);
  // 16 bytes in front of the elements plus three 16-byte elements: 64 bytes.
  EXPECT_EQ(events[0].size, 16u + 3 * sizeof(Vec4));
  EXPECT_EQ(events[0].align, 16u);
  EXPECT_EQ(events[1].type, Mem::kEventFree);
  EXPECT_EQ(events[1].ptr, bytes - 16);
}

TEST_F(ArrayHeaderLog, PaddingFollowsTheAlignment) {
  struct Case {
    size_t alignment;
    size_t padding;
    uint8 power;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 1}, {4, 2, 2}, {8, 2, 3}, {16, 10, 4}, {32, 26, 5}, {64, 58, 6}};
  for (const Case& c : cases) {
    uint8* first = static_cast<uint8*>(Mem::AllocArray(Mem::kHeapTool, 4, 5, c.alignment, __FILE__, __LINE__));
    if (c.alignment) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % c.alignment, 0u);
    }
    const Mem::ArrayHeader header = *Mem::GetArrayHeader(first);  // packed: copy out
    EXPECT_EQ(header.alignmentPower, c.power);
    EXPECT_EQ(uint32(header.count), 5u);
    Mem::FreeArray(Mem::kHeapTool, first, __FILE__, __LINE__);
    std::vector<TestSupport::SeenMemEvent> events = Drain();
    ASSERT_EQ(events.size(), 2u);
    // The block freed and the block allocated both start header plus padding before the first
    // element.
    EXPECT_EQ(events[0].ptr, first - 6 - c.padding) << "alignment " << c.alignment;
    EXPECT_EQ(events[1].ptr, events[0].ptr) << "alignment " << c.alignment;
  }
}

TEST(ArrayHeader, ElementsAreConstructedAndDestroyed) {
  Counted* items = VX_NEW_ARRAY(Mem::kHeapTool, Counted, 9);
  EXPECT_EQ(liveCounted, 9);
  // The last element holds 7, so the constructor ran for every one of the nine, not only the
  // first.
  EXPECT_EQ(items[8].payload, 7);
  VX_DELETE_ARRAY(Mem::kHeapTool, items);
  EXPECT_EQ(liveCounted, 0);
}

// The magic byte sits six bytes before the first element. Changing it to 0xFD makes the check on
// delete fail, which ends the process.
TEST(ArrayHeaderDeathTest, BadMagicIsHeaderCorruption) {
  VX_EXPECT_FATAL(
      {
        int32* items = VX_NEW_ARRAY(Mem::kHeapTool, int32, 4);
        reinterpret_cast<uint8*>(items)[-6] = 0xFD;
        VX_DELETE_ARRAY(Mem::kHeapTool, items);
      },
      "header->magic == 0xFC Header corruption");
}

}  // namespace
