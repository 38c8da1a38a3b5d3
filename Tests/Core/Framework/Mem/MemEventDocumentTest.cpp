// Each memory event becomes one crash-database document with fixed members.
#include <gtest/gtest.h>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Mem/MemEventDocument.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonValue.h"
#include "Support/MemEventCapture.h"

using TestSupport::MemEventLogTest;

TEST(MemEventDocument, HoldsTheEventsFieldsInOrder) {
  Mem::MemEvent event{};
  event.heap = Mem::kHeapStr;
  event.ptr = reinterpret_cast<const void*>(uintptr_t(0x7f0012345678));
  event.size = 48;
  event.align = 16;
  event.type = Mem::kEventAlloc;
  event.timeMS = 1234;
  event.callstack[0] = 0x401000;
  event.callstack[1] = 0x402000;
  event.callstackCount = 2;

  JsonDocument document;
  Mem::BuildEventDocument(event, 77, document);

  const char16_t* expected[] = {u"type", u"heap", u"ptr", u"size", u"align",
                                u"timeMS", u"eventId", u"callstack"};
  ASSERT_EQ(document.Count(), 8);
  for (int32 i = 0; i < 8; ++i) EXPECT_EQ(String::Compare(document.KeyAt(i), expected[i]), 0) << i;
  EXPECT_EQ(document.Get(_("type"))->GetInt(), 0);
  EXPECT_TRUE(document.Get(_("heap"))->GetString() == _("Str"));
  EXPECT_EQ(document.Get(_("ptr"))->GetInt(), 0x7f0012345678);
  EXPECT_EQ(document.Get(_("size"))->GetInt(), 48);
  EXPECT_EQ(document.Get(_("align"))->GetInt(), 16);
  EXPECT_EQ(document.Get(_("timeMS"))->GetInt(), 1234);
  EXPECT_EQ(document.Get(_("eventId"))->GetInt(), 77);
  // Without call-stack symbols (framework flag bit 0) no frame is resolved.
  const JsonValue* frames = document.Get(_("callstack"));
  ASSERT_TRUE(frames->IsArray());
  EXPECT_EQ(frames->Count(), 0);
}

// Without call stacks the array is present and empty.
TEST(MemEventDocument, EmptyCallstackIsAnEmptyArray) {
  Mem::MemEvent event{};
  event.heap = Mem::kHeapTool;
  event.type = Mem::kEventFree;
  JsonDocument document;
  Mem::BuildEventDocument(event, 0, document);
  ASSERT_TRUE(document.Get(_("callstack"))->IsArray());
  EXPECT_EQ(document.Get(_("callstack"))->Count(), 0);
  EXPECT_EQ(document.Get(_("type"))->GetInt(), 1);
}

// The default sink runs through whole flushes while its own allocations are
// kept out of the log.
TEST_F(MemEventLogTest, DefaultSinkBuildsDocumentsForEveryFlushedEvent) {
  Mem::SetEventSink(&Mem::SendEventDocument);
  for (int i = 0; i < 3000; ++i) Mem::Free(Mem::kHeapTool, Mem::Alloc(Mem::kHeapTool, 32, 0, __FILE__, __LINE__), __FILE__, __LINE__);
  EXPECT_LE(Mem::BufferedEventCount(), Mem::kEventFlushThreshold);
  Mem::FlushEvents(true);
  EXPECT_EQ(Mem::BufferedEventCount(), 0);
}
