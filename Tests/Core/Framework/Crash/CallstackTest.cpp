// Call stacks captured from known call chains, in this process and from a
// signal handler in a child, and resolved with the real symbol library
// (libdw). The test program is built with debug information.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Framework/Assert.h"
#include "Core/Framework/CommandLine.h"
#include "Core/Framework/Crash/Callstack.h"
#include "Core/Framework/Crash/CallstackJson.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Framework/Mem/MemEventDocument.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Platform/Symbols.h"

using FrameworkTest::Args;
using FrameworkTest::ReadWholeFile;
using FrameworkTest::ScratchFolder;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;

namespace {

constexpr const char* kThisFile = "Tests/Core/Framework/Crash/CallstackTest.cpp";
constexpr const char* kThisModule = "test_core_framework_crash";

void SetFlags(uint32 flags) {
  Args args({});
  Framework_PreInit(args.Argv(), args.Argc(), flags | kFrameworkNoAutoHelp);
}

// Symbols on for the test; off and unloaded again afterwards.
class CallstackTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFlags(kFrameworkCallstackSymbols); }
  void TearDown() override {
    Callstack::Shutdown();
    Callstack::SetLibraryName(nullptr);
    Callstack::SetSymbolLookup(nullptr);
    SetFlags(0);
  }
};

std::string printed;
void Collect(const StringRef& text, uint32) { printed += Utf8(text); }

// Keeps a call from becoming a jump, which would take the caller's frame away.
volatile int32 keepFrames = 0;

bool StartsWith(const String& text, const char* prefix) {
  return Utf8(text).rfind(prefix, 0) == 0;
}

std::string Describe(const Array<CallstackFrame>& frames) {
  std::string text;
  for (const CallstackFrame& frame : frames) {
    NarrowString line = Callstack::FormatFrame(frame);
    text += std::string(line.Data(), size_t(line.Length())) + "\n";
  }
  return text;
}

}  // namespace

// Named functions with known lines, out of line so that each has a frame.
namespace CallstackChain {

int32 innerLine = 0;
int32 middleLine = 0;

VX_NOINLINE int32 Inner(CallstackAddresses& addresses, uint64& hash) {
  innerLine = __LINE__ + 1;
  int32 count = Callstack::Capture(addresses, nullptr, 0, &hash);
  keepFrames = keepFrames + 1;
  return count;
}

VX_NOINLINE int32 Middle(CallstackAddresses& addresses, uint64& hash) {
  middleLine = __LINE__ + 1;
  int32 count = Inner(addresses, hash);
  keepFrames = keepFrames + 1;
  return count;
}

VX_NOINLINE int32 Outer(CallstackAddresses& addresses, uint64& hash) {
  int32 count = Middle(addresses, hash);
  keepFrames = keepFrames + 1;
  return count;
}

}  // namespace CallstackChain

TEST_F(CallstackTest, KnownChainResolvesInnermostFirstWithoutStartupFrames) {
  CallstackAddresses addresses;
  uint64 hash = 0;
  ASSERT_GT(CallstackChain::Outer(addresses, hash), 3);
  EXPECT_NE(hash, 0u);
  EXPECT_EQ(addresses.interruptedFrame, -1);

  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  std::string stack = Describe(frames);
  ASSERT_GT(frames.Count(), 3) << stack;
  EXPECT_TRUE(StartsWith(frames[0].function, "CallstackChain::Inner(")) << stack;
  EXPECT_TRUE(StartsWith(frames[1].function, "CallstackChain::Middle(")) << stack;
  EXPECT_TRUE(StartsWith(frames[2].function, "CallstackChain::Outer(")) << stack;
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Utf8(frames[i].file), kThisFile) << stack;
    EXPECT_EQ(Utf8(frames[i].module), kThisModule) << stack;
  }
  EXPECT_EQ(frames[0].line, CallstackChain::innerLine) << stack;
  EXPECT_EQ(frames[1].line, CallstackChain::middleLine) << stack;
  // The program's main is the outermost frame: nothing of the C runtime's
  // start-up, resolved or not, comes after it.
  EXPECT_EQ(Utf8(frames[frames.Count() - 1].function), "main") << stack;
}

TEST_F(CallstackTest, HashFollowsTheAddresses) {
  CallstackAddresses first, second, third;
  uint64 hashes[3] = {};
  for (int32 i = 0; i < 2; ++i) {
    CallstackAddresses& target = i == 0 ? first : second;
    CallstackChain::Outer(target, hashes[i]);  // one call site: equal stacks
  }
  CallstackChain::Middle(third, hashes[2]);
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_NE(hashes[0], hashes[2]);
  EXPECT_EQ(hashes[0], Callstack::HashAddresses(first.slots, first.count));
}

TEST_F(CallstackTest, AddressWithoutSymbolsKeepsTheInitialValues) {
  CallstackAddresses addresses;
  addresses.slots[0] = 0x18;  // no module is mapped there
  addresses.count = 1;
  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  ASSERT_EQ(frames.Count(), 1);
  EXPECT_EQ(Utf8(frames[0].file), "Unresolved");
  EXPECT_EQ(frames[0].line, 0);
  EXPECT_EQ(Utf8(frames[0].function), "0x18");
  EXPECT_EQ(Utf8(frames[0].module), "Unknown");
  EXPECT_EQ(std::string(Callstack::FormatFrame(frames[0]).Data()), "Unresolved (0): Unknown!0x18");
}

// The frame rules over prepared symbols: what the library says of each
// address is fixed, so every rule shows on its own.
namespace {

struct FakeSymbol {
  uint64 address;
  const char* function;  // null: no symbol
  const char* module;    // null: no module
  const char* file;      // null: no line information
  int32 line;
};

const FakeSymbol kFakeSymbols[] = {
    {0x1000, "Work()", "/opt/app/bin/app-main", "/build/Src/App/Work.cpp", 10},
    {0x1100, "main", "/opt/app/bin/app-main", "/build/Src/App/Main.cpp", 3},
    {0x1200, nullptr, "/usr/lib/x86_64-linux-gnu/libc.so.6", nullptr, 0},
    {0x1300, "__libc_start_main", "/usr/lib/x86_64-linux-gnu/libc.so.6", nullptr, 0},
    {0x1400, "_start", "/opt/app/bin/app-main", nullptr, 0},
    {0x1500, nullptr, "/opt/app/bin/app-main", nullptr, 0},
    {0x1600, "`Vec::`_eh vector destructor iterator_'", "/opt/app/bin/app-main", nullptr, 0},
    {0x1700, "mainCRTStartup", "/opt/app/bin/app-main", nullptr, 0},
    {0x1800, "Helper()", nullptr, nullptr, 0},
    {0x1900, "HandlerStep()", "/opt/app/bin/app-main", "/build/Src/App/Handler.cpp", 7},
};

std::vector<std::string> exactLookups;

bool FakeLookup(uint64 address, bool exact, Platform::SymbolInfo& info) {
  info = Platform::SymbolInfo{};
  if (exact) exactLookups.push_back(std::to_string(address));
  for (const FakeSymbol& symbol : kFakeSymbols) {
    if (symbol.address != address) continue;
    info.hasFunction = symbol.function != nullptr;
    info.hasModule = symbol.module != nullptr;
    info.hasLine = symbol.file != nullptr;
    if (info.hasFunction) std::snprintf(info.function, sizeof(info.function), "%s", symbol.function);
    if (info.hasModule) std::snprintf(info.modulePath, sizeof(info.modulePath), "%s", symbol.module);
    if (info.hasLine) std::snprintf(info.file, sizeof(info.file), "%s", symbol.file);
    info.line = symbol.line;
    info.moduleBase = 0xabc000;
  }
  return true;
}

}  // namespace

TEST_F(CallstackTest, FrameRulesOverPreparedSymbols) {
  Callstack::SetSymbolLookup(&FakeLookup);
  struct Case {
    const char* name;
    std::vector<uint64> addresses;
    int32 interruptedFrame;
    const char* stack;
  } cases[] = {
      {"start-up frames and an unnamed one of their module end the stack",
       {0x1000, 0x1100, 0x1200, 0x1300, 0x1400}, -1,
       "Src/App/Work.cpp (10): app_main!Work()\nSrc/App/Main.cpp (3): app_main!main\n"},
      {"an unnamed frame of another module stays",
       {0x1100, 0x1500, 0x1300}, -1,
       "Src/App/Main.cpp (3): app_main!main\nUnresolved (0): Unknown!0x1500\n"},
      {"compiler helpers are left out, mainCRT ends the stack",
       {0x1000, 0x1600, 0x1100, 0x1700, 0x1000}, -1,
       "Src/App/Work.cpp (10): app_main!Work()\nSrc/App/Main.cpp (3): app_main!main\n"},
      {"no module: its base; no line: the initial file and line",
       {0x1800, 0x2000}, -1,
       "Unresolved (0): 0xabc000!Helper()\nUnresolved (0): Unknown!0x2000\n"},
      {"frames before the interrupted one are the handler's",
       {0x1900, 0x1900, 0x1000, 0x1100}, 2,
       "Src/App/Work.cpp (10): app_main!Work()\nSrc/App/Main.cpp (3): app_main!main\n"},
  };
  for (const Case& c : cases) {
    CallstackAddresses addresses;
    for (uint64 address : c.addresses) addresses.slots[addresses.count++] = address;
    addresses.interruptedFrame = c.interruptedFrame;
    exactLookups.clear();
    Array<CallstackFrame> frames;
    Callstack::Resolve(addresses, frames);
    EXPECT_EQ(Describe(frames), c.stack) << c.name;
    // Only the interrupted instruction is looked up as it is.
    EXPECT_EQ(exactLookups.size(), c.interruptedFrame >= 0 ? 1u : 0u) << c.name;
  }
  Callstack::SetSymbolLookup(nullptr);
}

TEST(CallstackRules, SourcePathsStartAtTheirSourceFolder) {
  struct Case {
    const char16_t* path;
    const char* shown;
  } cases[] = {
      {u"D:/Work/Project/Src/Core/Lib/Text/String.cpp", "Src/Core/Lib/Text/String.cpp"},
      {u"D:\\Work\\Project\\src\\Main.cpp", "src/Main.cpp"},
      {u"/work/build/../Src/Core/a.cpp", "Src/Core/a.cpp"},
      {u"/home/me/SRC/x/src/b.cpp", "SRC/x/src/b.cpp"},
      {u"/work/proj/Tests/Core/CallstackTest.cpp", "Tests/Core/CallstackTest.cpp"},
      {u"/work/Src/Tests/c.cpp", "Src/Tests/c.cpp"},
      {u"/usr/include/c++/12/bits/stl_vector.h", "/usr/include/c++/12/bits/stl_vector.h"},
      {u"/srcfiles/d.cpp", "/srcfiles/d.cpp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8(Callstack::TrimSourcePath(StringRef(c.path))), c.shown)
        << Utf8(StringRef(c.path));
}

TEST(CallstackRules, ModulesAreNamedByTheirFileName) {
  struct Case {
    const char16_t* path;
    const char* shown;
  } cases[] = {
      {u"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc"},
      {u"/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", "libstdc++"},
      {u"/usr/lib/x86_64-linux-gnu/libdw-0.188.so", "libdw_0.188"},
      {u"/opt/crash-demo/bin/crash-demo", "crash_demo"},
      {u"C:\\Program Files\\Vx\\dbg-help.dll", "dbg_help"},
      {u"/opt/tools/resolver.socket.bin", "resolver.socket"},
      {u"[vdso]", "[vdso]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8(Callstack::ModuleName(StringRef(c.path))), c.shown) << Utf8(StringRef(c.path));
}

TEST(CallstackRules, FrameFormatAndJsonForm) {
  Array<CallstackFrame> frames;
  CallstackFrame& frame = frames[frames.Add(CallstackFrame())];
  frame.file = u"Src/Core/a.cpp";
  frame.line = 12;
  frame.module = u"demo";
  frame.function = u"Run()";
  NarrowString text = Callstack::FormatFrame(frame);
  EXPECT_EQ(std::string(text.Data(), size_t(text.Length())), "Src/Core/a.cpp (12): demo!Run()");

  Array<JsonValue> values;
  Callstack::FramesToJson(frames, values);
  ASSERT_EQ(values.Count(), 1);
  JsonDocument object = values[0].GetDocument();
  const char16_t* keys[] = {u"fileName", u"line", u"method", u"module"};
  ASSERT_EQ(object.Count(), 4);
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(String::Compare(object.KeyAt(i), keys[i]), 0) << i;
  EXPECT_EQ(object.Get(_("line"))->GetInt(), 12);
  EXPECT_TRUE(object.Get(_("method"))->GetString() == _("Run()"));
}

// Without flag bit 0 nothing is loaded and every stack is empty. In a child,
// so that no earlier test has left the library in the process.
TEST(CallstackOff, FlagClearLoadsNothingAndCapturesNothing) {
  EXPECT_EXIT(
      {
        SetFlags(0);
        CallstackAddresses addresses;
        uint64 hash = 1;
        CHILD_CHECK(CallstackChain::Outer(addresses, hash) == 0);
        CHILD_CHECK(hash == 0);
        addresses.slots[0] = uint64(reinterpret_cast<uintptr_t>(&SetFlags));
        addresses.count = 1;
        Array<CallstackFrame> frames;
        Callstack::Resolve(addresses, frames);
        CHILD_CHECK(frames.Count() == 0);
        CHILD_CHECK(!Callstack::Init());
        CHILD_CHECK(dlopen(Platform::kSymbolLibraryName, RTLD_NOW | RTLD_NOLOAD) == nullptr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A library that is missing, or that lacks the entry points, prints one
// error line at the first use and turns call stacks off for the run.
TEST_F(CallstackTest, UnusableLibraryPrintsOneErrorOnce) {
  struct Case {
    const char* library;
    const char* line;
  } cases[] = {
      {"libvx-no-such-library.so.1",
       "## ERROR: Callstack::Init: LoadLibrary(dbghelp.dll) failed\n"},
      {"libz.so.1", "## ERROR: Callstack::Init: GetProcAddress failed\n"},
  };
  for (const Case& c : cases) {
    Callstack::Shutdown();
    Callstack::SetLibraryName(c.library);
    printed.clear();
    Output_SetThreadHook(&Collect, 0);
    CallstackAddresses addresses;
    uint64 hash = 0;
    EXPECT_EQ(CallstackChain::Outer(addresses, hash), 0) << c.library;
    EXPECT_EQ(CallstackChain::Outer(addresses, hash), 0) << c.library;
    Array<CallstackFrame> frames;
    Callstack::Resolve(addresses, frames);
    EXPECT_EQ(frames.Count(), 0);
    EXPECT_FALSE(Callstack::Init());
    Output_SetThreadHook(nullptr, 0);
    EXPECT_EQ(printed, c.line) << c.library;
  }
}

// Only internal builds may fetch debug information from a symbol server
// (debuginfod, at the servers DEBUGINFOD_URLS names): elsewhere a module
// without local debug information (jemalloc here) is resolved from its
// symbol table alone and the debuginfod client is never loaded.
TEST_F(CallstackTest, SymbolServerOnlyOnInternalBuilds) {
  struct Case {
    const char16_t* option;
    bool clientLoaded;
  } cases[] = {{u"-runAsExternal", false}, {u"-runAsInternal", true}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          // Nothing listens there: a request is refused at once.
          setenv("DEBUGINFOD_URLS", "http://127.0.0.1:9/", 1);
          Args args({c.option});
          CommandLine_Parse(Framework_GetCommandLine(), args.Argv(), args.Argc());
          CHILD_CHECK(Callstack::Init());
          void* function = dlsym(RTLD_DEFAULT, "mallocx");
          CHILD_CHECK(function != nullptr);
          CallstackAddresses addresses;
          addresses.slots[0] = uint64(reinterpret_cast<uintptr_t>(function)) + 1;
          addresses.count = 1;
          Array<CallstackFrame> frames;
          Callstack::Resolve(addresses, frames);
          CHILD_CHECK(frames.Count() == 1 && Utf8(frames[0].function) == "mallocx");
          bool loaded = dlopen("libdebuginfod.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr;
          CHILD_CHECK(loaded == c.clientLoaded);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << Utf8(StringRef(c.option));
  }
}

// A library shipped with its debug information split into a separate file
// (.gnu_debuglink) resolves to file and line while that file lies beside it,
// and to its symbol alone without it.
namespace {

CallstackAddresses splitDebugAddresses;

VX_NOINLINE void CaptureFromSplitDebugLibrary() {
  Callstack::Capture(splitDebugAddresses, nullptr, 0, nullptr);
  keepFrames = keepFrames + 1;
}

}  // namespace

TEST_F(CallstackTest, SplitDebugInformationIsFoundBesideTheLibrary) {
  ScratchFolder folder;
  std::filesystem::path library(VX_SPLIT_DEBUG_LIBRARY);
  std::string name = library.filename().string();
  std::filesystem::create_directories(folder.Path("with"));
  std::filesystem::create_directories(folder.Path("without"));
  std::filesystem::copy_file(library, folder.Path("with/" + name));
  std::filesystem::copy_file(library.string() + ".debug", folder.Path("with/" + name + ".debug"));
  std::filesystem::copy_file(library, folder.Path("without/" + name));

  struct Case {
    const char* copy;
    bool hasLine;
  } cases[] = {{"with/", true}, {"without/", false}};
  for (const Case& c : cases) {
    void* handle = dlopen(folder.Path(c.copy + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto call = reinterpret_cast<void (*)(void (*)())>(dlsym(handle, "vx_split_debug_call"));
    const int* line = static_cast<const int*>(dlsym(handle, "vx_split_debug_call_line"));
    ASSERT_TRUE(call && line);
    call(&CaptureFromSplitDebugLibrary);
    Array<CallstackFrame> frames;
    Callstack::Resolve(splitDebugAddresses, frames);
    std::string stack = Describe(frames);
    ASSERT_GT(frames.Count(), 2) << stack;
    EXPECT_EQ(Utf8(frames[1].function), "vx_split_debug_call") << stack;
    EXPECT_EQ(Utf8(frames[1].module), "libvx_split_debug") << stack;
    if (c.hasLine) {
      EXPECT_EQ(Utf8(frames[1].file), "Tests/Core/Framework/Crash/SplitDebug.c") << stack;
      EXPECT_EQ(frames[1].line, *line) << stack;
    } else {
      EXPECT_EQ(Utf8(frames[1].file), "Unresolved") << stack;
    }
    dlclose(handle);
  }
}

// A fault inside a known function, caught on the alternate signal stack: the
// stack from the handler's context starts at the faulting function.
namespace CallstackChain {

int32 faultLine = 0;
int32 faultCallerLine = 0;
int* volatile faultTarget = nullptr;
alignas(16) char alternateStack[256 * 1024];

#if defined(__GNUC__)
__attribute__((no_sanitize("undefined")))
#endif
VX_NOINLINE void FaultInner() {
  faultLine = __LINE__ + 1;
  *faultTarget = 1;
  keepFrames = keepFrames + 1;
}

VX_NOINLINE void FaultMiddle() {
  faultCallerLine = __LINE__ + 1;
  FaultInner();
  keepFrames = keepFrames + 1;
}

VX_NOINLINE void FaultOuter() {
  FaultMiddle();
  keepFrames = keepFrames + 1;
}

void OnFault(int, siginfo_t*, void* context) {
  char probe = 0;
  CHILD_CHECK(&probe >= alternateStack && &probe < alternateStack + sizeof(alternateStack));
  static CallstackAddresses addresses;
  uint64 hash = 1;
  CHILD_CHECK(Callstack::Capture(addresses, context, 0, &hash) >= 3);
  CHILD_CHECK(hash == 0);
  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  std::string stack = Describe(frames);
  std::fprintf(stderr, "%s", stack.c_str());
  CHILD_CHECK(StartsWith(frames[0].function, "CallstackChain::FaultInner("));
  CHILD_CHECK(frames[0].line == faultLine);
  CHILD_CHECK(StartsWith(frames[1].function, "CallstackChain::FaultMiddle("));
  CHILD_CHECK(frames[1].line == faultCallerLine);
  CHILD_CHECK(StartsWith(frames[2].function, "CallstackChain::FaultOuter("));
  CHILD_CHECK(Utf8(frames[0].file) == kThisFile);
  CHILD_CHECK(stack.find("OnFault") == std::string::npos);
  CHILD_CHECK(stack.find("restore_rt") == std::string::npos);
  std::fprintf(stderr, "stack from the signal context is right\n");
  std::_Exit(0);
}

}  // namespace CallstackChain

TEST_F(CallstackTest, SignalContextStackStartsAtTheFaultingFunction) {
  EXPECT_EXIT(
      {
        stack_t stack{};
        stack.ss_sp = CallstackChain::alternateStack;
        stack.ss_size = sizeof(CallstackChain::alternateStack);
        CHILD_CHECK(sigaltstack(&stack, nullptr) == 0);
        struct sigaction action{};
        action.sa_sigaction = &CallstackChain::OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        CHILD_CHECK(sigaction(SIGSEGV, &action, nullptr) == 0);
        CHILD_CHECK(Callstack::Init());
        CallstackChain::FaultOuter();
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(0), "stack from the signal context is right");
}

// Inside a signal handler the own stack runs through the trampoline: the
// handler's frames are left out and the stack starts at the interrupted code.
namespace CallstackChain {

void OnSignalCaptureOwnStack(int) {
  static CallstackAddresses addresses;
  uint64 hash = 0;
  Callstack::Capture(addresses, nullptr, 0, &hash);
  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  std::string stack = Describe(frames);
  std::fprintf(stderr, "%s", stack.c_str());
  CHILD_CHECK(addresses.interruptedFrame > 0);
  CHILD_CHECK(stack.find("OnSignalCaptureOwnStack") == std::string::npos);
  CHILD_CHECK(stack.find("RaiseInKnownPlace") != std::string::npos);
  std::fprintf(stderr, "handler frames left out\n");
  std::_Exit(0);
}

VX_NOINLINE void RaiseInKnownPlace() {
  raise(SIGUSR1);
  keepFrames = keepFrames + 1;
}

}  // namespace CallstackChain

TEST_F(CallstackTest, OwnStackInsideAHandlerLeavesTheHandlerOut) {
  EXPECT_EXIT(
      {
        signal(SIGUSR1, &CallstackChain::OnSignalCaptureOwnStack);
        CallstackChain::RaiseInKnownPlace();
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(0), "handler frames left out");
}

// A fatal error's report, and an assertion's, ends with the resolved stack:
// its first frame is the caller of the report, the known function that
// failed comes further out, and nothing of the start-up.
namespace CallstackChain {

// Constants: the parent checks what its death-test child printed.
constexpr int32 kFatalLine = __LINE__ + 3;

VX_NOINLINE void FailFatally() {
  Framework_FatalError(_("Known fatal error"));
}

constexpr int32 kAssertLine = __LINE__ + 4;

VX_NOINLINE void FailCheck() {
  int32 value = keepFrames + 1;
  VX_ASSERT(value == 0, "Known check");
}

}  // namespace CallstackChain

TEST_F(CallstackTest, FatalReportsShowResolvedFrames) {
  struct Case {
    void (*fail)();
    const char* function;
    int32 line;
  } cases[] = {
      {&CallstackChain::FailFatally, "CallstackChain::FailFatally()", CallstackChain::kFatalLine},
      {&CallstackChain::FailCheck, "CallstackChain::FailCheck()", CallstackChain::kAssertLine},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::string path = folder.Path("fatal.log");
    EXPECT_EXIT(
        {
          Args args({u"-logFile", Utf16(path)});
          Output_Init(args.Argc(), args.Argv());
          c.fail();
        },
        ::testing::ExitedWithCode(3), "");
    std::string log = ReadWholeFile(path);
    // The stack follows the report text and an empty line.
    size_t stackStart = log.find("\n\n\nSrc/Core/Framework/FatalError.cpp (");
    // No ASSERT here: a death test's child runs this loop again to reach its
    // own case and must not leave it early.
    if (stackStart == std::string::npos) {
      ADD_FAILURE() << log;
      continue;
    }
    EXPECT_EQ(log.find(std::string("): ") + kThisModule + "!Framework_FatalError("),
              log.find("): ", stackStart))
        << log;
    std::string known = std::string(kThisFile) + " (" + std::to_string(c.line) + "): " +
                        kThisModule + "!" + c.function + "\n";
    EXPECT_NE(log.find(known, stackStart), std::string::npos) << log;
    EXPECT_EQ(log.find("__libc_start"), std::string::npos) << log;
  }
}

// With "-logMemory" each event's document carries the resolved stack of the
// code that allocated.
namespace CallstackChain {

int32 allocLine = 0;

VX_NOINLINE void AllocateInKnownPlace() {
  allocLine = __LINE__ + 1;
  void* block = Mem::Alloc(Mem::kHeapTool, 40, 0, __FILE__, __LINE__);
  keepFrames = keepFrames + 1;
  Mem::Free(Mem::kHeapTool, block, __FILE__, __LINE__);
}

}  // namespace CallstackChain

namespace {

std::vector<std::string> firstFrames;

void KeepFirstFrame(const Mem::MemEvent& event, uint64 eventId) {
  JsonDocument document;
  Mem::BuildEventDocument(event, eventId, document);
  const JsonValue* frames = document.Get(_("callstack"));
  if (!frames || frames->Count() == 0) {
    firstFrames.push_back("none");
    return;
  }
  JsonDocument first = (*frames)[0].GetDocument();
  firstFrames.push_back(Utf8(first.Get(_("fileName"))->GetString()) + ":" +
                        std::to_string(first.Get(_("line"))->GetInt()) + ":" +
                        Utf8(first.Get(_("module"))->GetString()) + "!" +
                        Utf8(first.Get(_("method"))->GetString()));
}

}  // namespace

// A whole framework run with "-logMemory": loading the symbols at start-up is
// itself logged, and the events afterwards resolve to the code that
// allocated.
TEST(CallstackMemEvents, LogMemoryEventsCarryTheCallersResolvedFrames) {
  EXPECT_EXIT(
      {
        Args args({u"-logMemory", u"-noLogToDisk"});
        Mem::Shutdown();
        Framework_PreInit(args.Argv(), args.Argc(),
                          kFrameworkCallstackSymbols | kFrameworkNoAutoHelp);
        Framework_Init(args.Argv(), args.Argc());
        CHILD_CHECK(Mem::IsLoggingEvents());
        CHILD_CHECK(Callstack::Init());
        Mem::SetEventSink(nullptr);  // the start-up's own events
        Mem::FlushEvents(true);
        Mem::SetEventSink(&KeepFirstFrame);
        CallstackChain::AllocateInKnownPlace();
        Mem::FlushEvents(true);
        Mem::SetEventSink(&Mem::SendEventDocument);
        std::string expected = std::string(kThisFile) + ":" +
                               std::to_string(CallstackChain::allocLine) + ":" + kThisModule +
                               "!CallstackChain::AllocateInKnownPlace()";
        for (const std::string& frame : firstFrames) std::fprintf(stderr, "%s\n", frame.c_str());
        CHILD_CHECK(firstFrames.size() == 2);
        CHILD_CHECK(firstFrames[0] == expected);
        // The free comes from the same function, a line further down.
        CHILD_CHECK(firstFrames[1].find(std::string(kThisFile) + ":") == 0);
        CHILD_CHECK(firstFrames[1].find("!CallstackChain::AllocateInKnownPlace()") !=
                    std::string::npos);
        Framework_Shutdown();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
