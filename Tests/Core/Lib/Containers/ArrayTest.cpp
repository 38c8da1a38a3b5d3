/*
 * Pins down Array's storage rules. Capacity is always rounded up to a multiple of the granularity,
 * and appending past it at least doubles it. A range append takes the larger of the doubled
 * capacity and the room it needs, and preallocation takes exactly what is asked, rounded. Each
 * block's header holds its capacity, elements keep their values through every move, and copies
 * keep the granularity. Blocks come from the heap the element type names, and misuse is fatal.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"
#include "Support/ExpectFatal.h"
#include "Support/MemEventCapture.h"

namespace {

TEST(Array, SixteenAddsFitTheFirstBlockTheSeventeenthMovesToThirtyTwo) {
  Array<int32> values;
  // Default arrays round to 16: 16 gives 16, the 17th element gives 32, and the test below shows
  // 1001 becoming 1008.
  values.Preallocate(16);
  EXPECT_EQ(values.Capacity(), 16);
  const int32* block = values.Data();
  // Add returns the index of the new element.
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(values.Add(i * 10), i);
  // No new block while the count stays within capacity.
  EXPECT_EQ(values.Data(), block);
  EXPECT_EQ(values.Add(160), 16);
  EXPECT_EQ(values.Capacity(), 32);
  for (int32 i = 0; i <= 16; ++i) EXPECT_EQ(values[i], i * 10);
}

TEST(Array, CapacityIsAMultipleOfTheGranularity) {
  struct Case {
    int32 granularity;
    int32 wanted;
    int32 capacity;
  } cases[] = {{16, 0, 0}, {16, 1, 16}, {16, 16, 16}, {16, 17, 32}, {5, 11, 15}, {1, 3, 3}};
  for (const Case& c : cases) {
    Array<int32> values(c.granularity);
    values.Preallocate(c.wanted);
    EXPECT_EQ(values.Capacity(), c.capacity) << c.granularity << " " << c.wanted;
    EXPECT_EQ(values.Count(), 0);
  }
}

// Appending past the capacity at least doubles it, so filling an array copies
// each element a bounded number of times; every block still holds a multiple
// of the granularity and says so in its header.
TEST(Array, AppendingGrowsGeometricallyInWholeSteps) {
  for (int32 granularity : {16, 5, 1, 1000}) {
    Array<int32> values(granularity);
    const int32* block = nullptr;
    int32 lastCapacity = 0;
    int32 moves = 0;
    for (int32 i = 0; i < 100000; ++i) {
      values.Add(i);
      // A new block is detected by a change of the data pointer.
      if (values.Data() == block) continue;
      ++moves;
      block = values.Data();
      EXPECT_EQ(values.Capacity() % granularity, 0) << granularity;
      EXPECT_GE(values.Capacity(), 2 * lastCapacity) << granularity;
      const Mem::ArrayHeader header = *Mem::GetArrayHeader(values.Data());  // packed: copy out
      // The header count holds the capacity, not the number of elements.
      EXPECT_EQ(int32(header.count), values.Capacity()) << granularity;
      lastCapacity = values.Capacity();
    }
    EXPECT_LE(moves, 18) << granularity;  // log2(100000) + 1
    bool intact = true;
    for (int32 i = 0; i < values.Count(); ++i) intact = intact && values[i] == i;
    EXPECT_TRUE(intact) << granularity;
  }
}

// A range larger than the doubled capacity gets just the room it needs, a
// smaller one the doubled capacity; asking up front stays exact.
TEST(Array, RangesAndPreallocationTakeWhatTheyNeed) {
  struct Case {
    int32 granularity, first, second, capacity;
  } cases[] = {{16, 16, 100, 128}, {16, 16, 10, 32}, {10, 25, 20, 60}, {7, 0, 20, 21}};
  for (const Case& c : cases) {
    std::vector<uint8> bytes(size_t(c.first + c.second), 1);
    Array<uint8> values(c.granularity);
    values.AppendRange(bytes.data(), bytes.data() + c.first);
    values.AppendRange(bytes.data(), bytes.data() + c.second);
    EXPECT_EQ(values.Count(), c.first + c.second);
    EXPECT_EQ(values.Capacity(), c.capacity) << c.granularity << " " << c.first << "+" << c.second;
  }
  Array<int32> values;
  values.Preallocate(1000);
  values.Preallocate(1001);
  // Growing from 1000 to 1001 by preallocation does not double; it rounds 1001 up to 1008.
  EXPECT_EQ(values.Capacity(), 1008);
}

TEST(Array, StringsSurviveGrowthAndRemoval) {
  Array<String> words;
  for (int32 i = 0; i < 20; ++i) words.Add(String(i % 2 ? _("odd") : _("even")));
  // Removing index 0 shifts the remaining 19 elements down one place.
  words.RemoveAt(0);
  EXPECT_EQ(words.Count(), 19);
  EXPECT_TRUE(words[0] == u"odd");
  EXPECT_TRUE(words[18] == u"odd");
  // The slot after the last element is left constructed and empty.
  EXPECT_TRUE(words.Data()[19].IsEmpty());
  // Adding an element of the array itself while it has to grow.
  Array<String> full;
  for (int32 i = 0; i < 16; ++i) full.Add(String(_("x")));
  // The argument refers into the block that growth replaces, so it must be copied before the old
  // block goes away.
  full.Add(full[3]);
  EXPECT_TRUE(full[16] == u"x");
}

TEST(Array, AppendingItsOwnElementsWhileGrowing) {
  Array<String> words;
  for (int32 i = 0; i < 16; ++i) words.Add(String(_("w")));
  // Both iterators point into the array itself while it grows from 16 to 32 elements.
  words.AppendRange(words.begin(), words.end());
  ASSERT_EQ(words.Count(), 32);
  for (const String& word : words) EXPECT_TRUE(word == u"w");
}

TEST(Array, RemoveRangeOfBytes) {
  struct Case {
    int32 begin, end;
    const char* left;
  } cases[] = {{0, 1, "bcdef"}, {2, 4, "abef"}, {0, 6, ""}, {5, 6, "abcde"}};
  for (const Case& c : cases) {
    Array<uint8> bytes;
    const char* text = "abcdef";
    bytes.AppendRange(reinterpret_cast<const uint8*>(text), reinterpret_cast<const uint8*>(text) + 6);
    bytes.RemoveRange(c.begin, c.end);
    std::string left(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Count()));
    EXPECT_EQ(left, c.left) << c.begin << ".." << c.end;
  }
}

TEST(Array, CopiesAndMovesKeepTheGranularity) {
  Array<int32> source(64);
  source.Add(1);
  Array<int32> copy(source);
  EXPECT_EQ(copy.Granularity(), 64);
  Array<int32> moved;
  moved = static_cast<Array<int32>&&>(copy);
  EXPECT_EQ(moved.Granularity(), 64);
  EXPECT_EQ(moved[0], 1);
  // A single element still gets a full block of 64 slots from the granularity.
  EXPECT_EQ(moved.Capacity(), 64);
}

TEST(Array, ClearFreesTheBlock) {
  Array<String> words;
  words.Add(String(_("a")));
  words.Clear();
  EXPECT_EQ(words.Count(), 0);
  EXPECT_EQ(words.Capacity(), 0);
  EXPECT_EQ(words.Data(), nullptr);
  // Preallocating zero on an empty array allocates no block.
  words.Preallocate(0);
  EXPECT_EQ(words.Data(), nullptr);
}

struct Named {
  // Array allocates blocks for this element type on the heap this constant names.
  static constexpr int32 kArrayHeap = Mem::kHeapStr;
  int32 value = 0;
};

using ArrayLog = TestSupport::MemEventLogTest;

// Growth takes every new block from the array's heap and frees the old one
// there.
TEST_F(ArrayLog, EveryBlockComesFromTheArraysHeap) {
  {
    Array<Named> named;
    Array<int32*> pointers;
    for (int32 i = 0; i < 40; ++i) {
      // AddSlot appends one element and returns a pointer to it for filling in.
      named.AddSlot()->value = i;
      pointers.Add(nullptr);
    }
  }
  int32 named = 0, pointers = 0;
  for (const TestSupport::SeenMemEvent& event : Drain()) {
    if (event.heap == Mem::kHeapStr) ++named;
    else if (event.heap == Mem::kHeapCont) ++pointers;
    else ADD_FAILURE() << "block on heap " << event.heap;
  }
  // Blocks of 16, 32 and 64 slots: three allocations and three frees each.
  EXPECT_EQ(named, 6);
  // Arrays of pointers use the container heap.
  EXPECT_EQ(pointers, 6);
}

TEST(ArrayDeathTest, MisuseIsFatal) {
  Array<int32> values;
  values.Add(1);
  values.Add(2);
  VX_EXPECT_FATAL(values.Preallocate(-1), "newNum >= 0 Cannot preallocate a negative amount");
  // A granularity of 0 is refused.
  VX_EXPECT_FATAL(values.SetGranularity(0), "Invalid Array granularity");
  VX_EXPECT_FATAL(values[2], "index >= 0 && index < numElements Index out of range");
  VX_EXPECT_FATAL(values[-1], "Index out of range");
  VX_EXPECT_FATAL(values.RemoveAt(2), "Index out of range");
  // An empty range is refused, while 0..3 runs past the two elements.
  VX_EXPECT_FATAL(values.RemoveRange(1, 1), "Invalid range");
  VX_EXPECT_FATAL(values.RemoveRange(0, 3), "Index out of range");
  // Reversed iterators are refused.
  VX_EXPECT_FATAL(values.AppendRange(values.end(), values.begin()), "end >= begin Invalid iteration range");
}

}  // namespace
