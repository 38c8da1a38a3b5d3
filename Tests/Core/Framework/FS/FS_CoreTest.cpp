// Start-up settings and path resolution.
#include <unistd.h>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Support/ExpectFatal.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

std::string CurrentDirectory() {
  char buffer[4096];
  // Empty when getcwd fails, for instance on a path longer than the buffer.
  return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

TEST(FS_Init, BasePathDefaultsToWorkingDirectoryAtStartUp) {
  TempFolder temp;
  std::string before = CurrentDirectory();
  {
    // With no options, the base path is taken from the working directory at start-up.
    Settings settings({});
    EXPECT_EQ(U8(FS_Core::GetBasePath()), before);
    // A later change of directory does not move the base path.
    ASSERT_EQ(chdir(temp.Path().c_str()), 0);
    EXPECT_EQ(U8(FS_Core::MakeAbsolutePath(_("sub/b.txt"))), before + "/sub/b.txt");
    // Changed back before the scope ends, so later tests start from the same directory.
    ASSERT_EQ(chdir(before.c_str()), 0);
  }
}

TEST(FS_Init, BeforeStartUpTheWorkingDirectoryIsTheBase) {
  // Needs every earlier Settings to be out of scope; before start-up, the current directory serves
  // as the base.
  ASSERT_FALSE(FS_IsInitialized());
  EXPECT_EQ(U8(FS_Core::MakeAbsolutePath(_("sub/b.txt"))), CurrentDirectory() + "/sub/b.txt");
}

TEST(FS_Init, BasePathValueIsCleanedUp) {
  struct Case {
    std::string value, expected;
  } cases[] = {
      {"\"/data/reports/\"", "/data/reports"},  // quotes and trailing separator go
      {"'/data/reports'", "/data/reports"},
      {"\\data\\reports\\\\", "/data/reports"},  // the other separator is converted
      {"  /data/reports \t", "/data/reports"},   // blanks at both ends
      {"/", "/"},                                // the root keeps its separator
  };
  for (const Case& c : cases) {
    // -BASEPATH in capitals is accepted, so option names are matched without regard to case.
    Settings settings({"-BASEPATH", c.value});
    EXPECT_EQ(U8(FS_Core::GetBasePath()), c.expected) << c.value;
  }
}

TEST(FS_Init, OptionsTakeTheirValueOnlyWhenOneFollows) {
  {
    Settings settings({"-fsVerbose", "2", "-fsRedirectFrom", "/a\\b", "-fsRedirectTo", "/c"});
    EXPECT_EQ(FS_Core::GetVerbosity(), 2);
    // Redirect values get the same separator conversion as the base path: /a\b becomes /a/b.
    EXPECT_EQ(U8(FS_Core::GetRedirectFrom()), "/a/b");
    EXPECT_EQ(U8(FS_Core::GetRedirectTo()), "/c");
  }
  {
    // "-basePath" is the value of "-x" here, and the last option has no value.
    Settings settings({"-x", "-basePath", "-fsVerbose"});
    // Neither a base path nor a verbosity was set, so the level stays at 0.
    EXPECT_EQ(FS_Core::GetVerbosity(), 0);
  }
}

TEST(FS_InitDeathTest, RejectsOverlongBasePathAndOutOfRangeVerbosity) {
  // '/' plus 259 characters is 260 code units, one over the limit; 4294967296 is one past the
  // largest 32-bit unsigned value.
  VX_EXPECT_FATAL(Settings({"-basePath", "/" + std::string(259, 'x')}), "Path is too long");
  VX_EXPECT_FATAL(Settings({"-fsVerbose", "4294967296"}), "Integer conversion out of range");
  // 259 code units still fit.
  Settings settings({"-basePath", "/" + std::string(258, 'x')});
  // '/' plus 258 characters is 259 code units, the longest accepted.
  EXPECT_EQ(FS_Core::GetBasePath().Length(), 259);
}

TEST(FS_Core, MakeAbsolutePath) {
  Settings settings({"-basePath", "/base"});
  struct Case {
    std::string path, root, expected;
  } cases[] = {
      {"file.txt", "", "/base/file.txt"},
      {"CrashReports\\Crash_1_2_3.dmp", "", "/base/CrashReports/Crash_1_2_3.dmp"},
      {"/abs/file.txt", "", "/abs/file.txt"},  // rooted: unchanged
      {"\\abs\\file.txt", "", "\\abs\\file.txt"},
      {"file.txt", "/other", "/other/file.txt"},
  };
  // An empty root means the base path; a path rooted with '\' keeps its separators, while a
  // relative path has them converted.
  for (const Case& c : cases) {
    std::u16string path = U16(c.path), root = U16(c.root);
    EXPECT_EQ(U8(FS_Core::MakeAbsolutePath(path.c_str(), root.c_str())), c.expected) << c.path;
  }
}

TEST(FS_Core, MakeRelativePath) {
  Settings settings({"-basePath", "/Base"});
  struct Case {
    std::string path, root, expected;
  } cases[] = {
      {"/base/sub/file.txt", "", "sub/file.txt"},  // root compared without case
      {"/Base/../x", "", "x"},
      {"/Base/./.\\/x", "", "x"},
      {"sub/file.txt", "", "sub/file.txt"},        // not rooted: unchanged
      {"/elsewhere/file.txt", "", "/elsewhere/file.txt"},
      {"/r/a/b", "/r", "a/b"},
      {"/r/", "/r/", ""},
      {"/rx/a", "/r", "/rx/a"},                    // a root ends at a folder boundary
      {"/r/a", "/r/", "a"},
  };
  // '.' and '..' segments and mixed separators are resolved before the root is stripped:
  // /Base/../x gives x, and so does /Base/./.\/x.
  for (const Case& c : cases) {
    std::u16string path = U16(c.path), root = U16(c.root);
    EXPECT_EQ(U8(FS_Core::MakeRelativePath(path.c_str(), root.c_str())), c.expected) << c.path;
  }
}

TEST(FS_Core, GetParentFolder) {
  // Both separators split the path, the result uses '/', and a bare file name has no parent.
  EXPECT_EQ(U8(FS_Core::GetParentFolder(_("a\\b/c.txt"))), "a/b");
  EXPECT_EQ(U8(FS_Core::GetParentFolder(_("c.txt"))), "");
}

TEST(FS_Core, RedirectAppliesToWritesOnly) {
  TempFolder temp;
  std::string from = temp / "live", to = temp / "shadow";
  MakeFolder(from);
  WriteText(from + "/in.txt", "original");
  Settings settings({"-basePath", from, "-fsRedirectFrom", from, "-fsRedirectTo", to});

  // Writes under the redirect-from folder go to the redirect-to folder instead.
  File* written = FS_Core::OpenFileWrite(_("out.txt"));
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(U8(written->name), to + "/out.txt");
  FS_Core::CloseFile(written);
  EXPECT_TRUE(Exists(to + "/out.txt"));  // parent folder created on the way
  EXPECT_FALSE(Exists(from + "/out.txt"));

  // Reads still resolve under the original folder.
  File* read = FS_Core::OpenFileRead(_("in.txt"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(U8(read->name), from + "/in.txt");
  FS_Core::CloseFile(read);
}

TEST(FS_Core, RedirectNeedsBothSides) {
  TempFolder temp;
  Settings settings({"-basePath", temp.Path(), "-fsRedirectFrom", temp.Path()});
  // With only one side of the redirect given, writes stay where they are.
  File* written = FS_Core::OpenFileWrite(_("out.txt"));
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(U8(written->name), temp / "out.txt");
  FS_Core::CloseFile(written);
}

TEST(FS_Core, VerboseTracesOperations) {
  TempFolder temp;
  Settings settings({"-basePath", temp.Path(), "-fsVerbose", "1"});
  OutputCapture capture;
  FS_Core::CloseFile(FS_Core::OpenFileWrite(_("t.txt")));
  File* read = FS_Core::OpenFileRead(_("t.txt"));  // traced from level 2 only
  FS_Core::CloseFile(read);
  EXPECT_TRUE(FS_Core::RemoveFile(_("t.txt"), false));
  // Level 1 gives exactly two lines, the write then the removal, each naming the absolute path.
  EXPECT_EQ(OutputCapture::Text(),
            "OpenFileWrite(" + (temp / "t.txt") + ")\nRemoveFile(" + (temp / "t.txt") + ")\n");
}

}  // namespace
