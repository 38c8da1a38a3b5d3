#pragma once
// Runs a test with the memory event log on ("-logMemory") and collects what
// each flush hands to the event sink. The memory system is restarted around
// the test, so nothing allocated before it may be used inside.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Mem/MemEventDocument.h"
#include "Core/Framework/Mem/MemEvents.h"

namespace TestSupport {

struct SeenMemEvent {
  int32 heap;
  const void* ptr;
  uint64 size;
  uint32 align;
  int32 type;
  uint64 timeMS;
  int32 callstackCount;
  uint64 id;
};

class MemEventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mem::Shutdown();
    static const tchar* const kArgs[] = {u"test", u"-LOGMEMORY"};
    Mem::Init(2, kArgs);
    Seen().clear();
    Mem::SetEventSink(&Collect);
  }
  void TearDown() override {
    Mem::SetEventSink(&Mem::SendEventDocument);
    Mem::Shutdown();
    Mem::Init(0, nullptr);
  }

  // Sends what is buffered and returns everything seen since the last call.
  static std::vector<SeenMemEvent> Drain() {
    Mem::FlushEvents(true);
    std::vector<SeenMemEvent> events;
    events.swap(Seen());
    return events;
  }

  static std::vector<SeenMemEvent>& Seen() {
    static std::vector<SeenMemEvent> seen;
    return seen;
  }

 private:
  static void Collect(const Mem::MemEvent& e, uint64 id) {
    Seen().push_back({e.heap, e.ptr, e.size, e.align, e.type, e.timeMS, e.callstackCount, id});
  }
};

}  // namespace TestSupport
