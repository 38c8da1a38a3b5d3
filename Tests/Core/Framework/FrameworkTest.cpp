/*
 * Runs the framework from pre-initialisation to shutdown, checks internal-build detection and the
 * crash option, and looks up version info and resources. Most framework tests run inside
 * death-test children. StartFramework sends every printed line to the `printed` string through a
 * thread hook, then shuts down and restarts memory through Framework_PreInit and Framework_Init. A
 * child ends through StopFrameworkAndExit, or by calling Platform::ExitProcess itself, so that the
 * parent sees exit code 0. A CHILD_CHECK that fails exits with code 1 instead. The Resources
 * fixture registers a fixed table of resources and version strings for each test and gathers the
 * output they print.
 */
#include <csignal>
#include <fstream>
#include <string>

#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Resources.h"
#include "Core/Platform/Process.h"
#include "FrameworkTestUtil.h"

using FrameworkTest::Args;
using FrameworkTest::ReadWholeFile;
using FrameworkTest::ScratchFolder;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;

namespace {

// Gathers all hooked output as UTF-8; global because the hook is a plain function. StartFramework
// and Resources::SetUp clear it.
std::string printed;
void Collect(const StringRef& text, uint32) { printed += Utf8(text); }

// A whole framework run inside a death test's child. The test main has
// already started the memory system, which the framework starts itself.
void StartFramework(const Args& args, uint32 flags = kFrameworkNoAutoHelp) {
  // Cleared first so a check sees only the output of this run.
  printed.clear();
  Output_SetThreadHook(&Collect, 0);
  Mem::Shutdown();
  Framework_PreInit(args.Argv(), args.Argc(), flags);
  Framework_Init(args.Argv(), args.Argc());
}

// Ending through ExitProcess(0) gives the death test its expected code, and nothing after the call
// runs in the child.
[[noreturn]] void StopFrameworkAndExit() {
  Framework_Shutdown();
  Platform::ExitProcess(0);
}

TEST(Framework, RunsFromStartToShutdown) {
  ScratchFolder folder;
  std::string log = folder.Path("run.log");
  // Any CHILD_CHECK that fails exits with code 1, which makes this EXPECT_EXIT fail, and the
  // failed condition shows on standard error.
  EXPECT_EXIT(
      {
        StartFramework(Args({u"-basePath", Utf16(folder.Path()), u"-logFile", Utf16(log),
                             u"-x", u"5", u"-UNATTENDED", u"-component", u"Engine"}));
        std::string revision = "Framework_Init: rev: " + std::to_string(VX_SOURCE_REVISION) +
                               " localMods: " + std::to_string(VX_LOCAL_MODS) + "\n";
        CHILD_CHECK(printed.find(revision) != std::string::npos);
        CHILD_CHECK(Framework_IsUnattended());
        CHILD_CHECK(GetInt(_("-X")) == 5);
        CHILD_CHECK(Output_IsInitialized());
        Framework_PrintOptions();
        Framework_Shutdown();
        // What the crash capture reads stays readable after shutdown.
        CHILD_CHECK(Framework_IsUnattended());
        CHILD_CHECK(Utf8(StringRef(Framework_GetComponent())) == "Engine");
        CHILD_CHECK(!Output_IsInitialized());
        Platform::ExitProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The revision line comes before output starts, so only the console has it;
  // the options listing is in the log, in command-line order.
  EXPECT_EQ(ReadWholeFile(log), "-basePath = " + folder.Path() + "\n-logFile = " + log +
                                    "\n-x = 5\n-UNATTENDED = 1\n-component = Engine\n");
}

// Traced cases: with no arguments and flags 0, help counts as requested; kFrameworkNoAutoHelp
// stops that unless -Help is given; "-x" with flags 0 does not ask for help. The flags are kept
// exactly as passed.
TEST(Framework, PreInitKeepsPathsAndHelpFlag) {
  // Pre-initialisation allocates nothing and may run again here.
  const struct {
    Args args;
    uint32 flags;
    bool help;
  } cases[] = {
      {Args({}), 0, true},
      {Args({}), kFrameworkNoAutoHelp, false},
      {Args({u"-Help"}), kFrameworkNoAutoHelp, true},
      {Args({u"-x"}), 0, false},
  };
  for (const auto& c : cases) {
    Framework_PreInit(c.args.Argv(), c.args.Argc(), c.flags);
    EXPECT_EQ(Framework_IsHelpRequested(), c.help) << c.args.Argc() << " " << c.flags;
    EXPECT_EQ(Framework_GetFlags(), c.flags);
  }
  std::string path = Utf8(StringRef(Framework_GetExecutablePath()));
  std::string dir = Utf8(StringRef(Framework_GetExecutableDir()));
  // The executable path is the executable folder plus "/test_core_framework".
  EXPECT_EQ(path, dir + "/test_core_framework");
}

// An explicit -runAsExternal or -runAsInternal option decides. With any other option, the marker
// file in the base path decides.
TEST(Framework, InternalBuildFollowsOptionsThenMarkerFile) {
  const struct {
    bool marker;
    const char16_t* option;
    bool internal;
  } cases[] = {
      {true, u"-runAsExternal", false},
      {false, u"-runAsInternal", true},
      {true, u"-other", true},
      {false, u"-other", false},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    if (c.marker) std::ofstream(folder.Path("quillfeninternal.txt")) << "";
    EXPECT_EXIT(
        {
          StartFramework(Args({u"-basePath", Utf16(folder.Path()), u"-noLogToDisk", c.option}));
          printed.clear();
          CHILD_CHECK(Framework_IsInternalBuild() == c.internal);
          // The marker file is looked at once; the answer is remembered.
          CHILD_CHECK(Framework_IsInternalBuild() == c.internal);
          bool announced = printed == "Quillfen internal build\n";
          CHILD_CHECK(announced == (c.internal && c.marker));
          StopFrameworkAndExit();
        },
        ::testing::ExitedWithCode(0), "")
        << "marker " << c.marker << " option " << Utf8(StringRef(c.option));
  }
}

// With the address sanitizer the child exits with code 1 and reports a write to address zero.
// Without it, the child dies from SIGSEGV.
TEST(Framework, CrashOptionCrashesAtTheEndOfStart) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer catches the fault itself and exits with its own code.
  EXPECT_EXIT(StartFramework(Args({u"-noLogToDisk", u"-crash"})), ::testing::ExitedWithCode(1),
              "SEGV on unknown address 0x0+ .*WRITE");
#else
  EXPECT_EXIT(StartFramework(Args({u"-noLogToDisk", u"-crash"})),
              ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

// The array holds five bytes but its table entry gives a size of 4; the load test expects the
// table's size.
const unsigned char kBundleBytes[] = {'P', 'K', 1, 2, 0};
// The all-null entry ends the table.
const ResourceEntry kResources[] = {
    {u"BUNDLE", u"BUNDLE", kBundleBytes, 4},
    {nullptr, nullptr, nullptr, 0},
};
// "Unlisted" is not a known field, so it is dropped. The result puts ProductName before
// FileVersion, not in table order.
const VersionString kVersion[] = {
    {u"FileVersion", u"1.2.3"},
    {u"Unlisted", u"dropped"},
    {u"ProductName", u"Dropvane"},
    {nullptr, nullptr},
};
const ResourceTable kTable{kResources, kVersion};

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    printed.clear();
    Output_SetThreadHook(&Collect, 0);
  }
  void TearDown() override { Output_SetThreadHook(nullptr, 0); }
  // A member, so kTable is registered for each test of the fixture.
  ResourceTableRegistration registration{&kTable};
};

TEST_F(Resources, VersionInfoHoldsTheKnownFieldsInTheirOrder) {
  Dictionary<String, String> info = Framework_GetVersionInfo();
  ASSERT_EQ(info.Count(), 2);
  EXPECT_EQ(Utf8(info.At(0).key), "ProductName");
  EXPECT_EQ(Utf8(info.At(0).value), "Dropvane");
  EXPECT_EQ(Utf8(info.At(1).key), "FileVersion");
  EXPECT_EQ(Utf8(info.At(1).value), "1.2.3");
  EXPECT_EQ(printed, "");
}

TEST_F(Resources, WithoutVersionTableTheResultIsEmptyAndReported) {
  // Registering null leaves no version table for the lookup. The registration of kTable afterwards
  // puts the table back.
  ResourceTableRegistration none(nullptr);
  EXPECT_TRUE(Framework_GetVersionInfo().IsEmpty());
  // rfind with start 0 equals 0 only when `printed` begins with this prefix.
  EXPECT_EQ(printed.rfind("## ERROR: calling versionInfoSize, GetLastError(", 0), 0u) << printed;
  ResourceTableRegistration restore(&kTable);
}

TEST_F(Resources, LoadFindsByNameAndTypeOrReports) {
  // The size starts at 99 so the test can see it overwritten: 4 on a hit, 0 on a miss.
  uint32 size = 99;
  // The name and type differ in case from the table's entry yet are still found, and the pointer
  // returned is the table's own array.
  const void* data = Framework_LoadResource(_("bundle"), _("Bundle"), size);
  EXPECT_EQ(data, kBundleBytes);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(printed, "");

  data = Framework_LoadResource(_("missing"), _("BUNDLE"), size);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(printed, "## ERROR: Couldn't find resource BUNDLE missing\n");
}

}  // namespace
