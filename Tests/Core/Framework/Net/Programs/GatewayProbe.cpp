// A framework program for the crash-database tests: it starts the framework
// as any program does (call-stack symbols on), does what "-probe" asks, and
// shuts down. Actions:
//   assert    a failed check (ends with exit code 3)
//   fatal     a fatal error (exit code 3)
//   selftest  one passing and one failing self-test check (exit code 3)
//   memory    a few allocations, for a run with "-logMemory"
//   (other)   nothing
#include "Core/Framework/Assert.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/TestRunner.h"
#include "Core/Framework/ArgumentVector.h"

namespace {

// Named functions, out of line, so that a resolved stack shows them.
__attribute__((noinline)) void ProbeFailingCheck(int32 value) {
  VX_ASSERT(value == 0, "Probe check failed");
}

__attribute__((noinline)) void ProbeFatalError() { Framework_FatalError(_("Probe fatal error")); }

void ProbeSuite(TestCounters& counters) {
  Test_Passed(_("Probe check passes"), counters);
  Test_Failed(_("Probe check fails"), counters, true);
}

__attribute__((noinline)) void ProbeAllocations() {
  String text(_("Memory probe"));
  text += _(" grows beyond its inline buffer");
  void* block = Mem::Alloc(Mem::kHeapTool, 4096, 16, __FILE__, __LINE__);
  Mem::Free(Mem::kHeapTool, block, __FILE__, __LINE__);
}

}  // namespace

int main(int argc, char** argv) {
  ArgumentVector arguments(argc, argv);
  Framework_PreInit(arguments.Values(), arguments.Count(),
                    kFrameworkCallstackSymbols | kFrameworkNoAutoHelp);
  Framework_Init(arguments.Values(), arguments.Count());

  String action = GetString(_("-probe"));
  if (String::Compare(action, _("assert")) == 0) ProbeFailingCheck(argc);
  if (String::Compare(action, _("fatal")) == 0) ProbeFatalError();
  if (String::Compare(action, _("selftest")) == 0) {
    const TestSuite suites[] = {&ProbeSuite};
    TestRunner_RunSuites(suites, 1);
  }
  if (String::Compare(action, _("memory")) == 0) ProbeAllocations();

  Framework_Shutdown();
  return 0;
}
