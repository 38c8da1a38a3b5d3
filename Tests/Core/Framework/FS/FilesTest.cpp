// Opening, removing and measuring files; removing folders.
#include <sys/stat.h>

#include <regex>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Platform/Uuid.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  TempFolder temp;
  Settings settings{"-basePath", temp.Path()};
};

TEST_F(FilesTest, OpenFileWriteReplacesAndCreatesFoldersWithEitherSeparator) {
  WriteText(temp / "old.txt", "a much longer earlier content");
  // Opening for write truncates: size is 0 right after opening, and the longer earlier content is
  // gone, leaving just the 3 new bytes.
  File* file = FS_Core::OpenFileWrite(_("old.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mode, StreamMode::kWrite);
  EXPECT_EQ(file->size, 0u);
  EXPECT_EQ(file->Write("new", 3), 3u);
  FS_Core::CloseFile(file);
  EXPECT_EQ(ReadText(temp / "old.txt"), "new");

  // With the mask cleared, the mode check below sees the permissions the layer asks for rather
  // than ones narrowed by the process's umask. The old mask is restored right after the open.
  mode_t savedMask = umask(0);
  // Backslash and slash are both taken as separators. The stored name uses slashes only, and the
  // missing folders CrashReports and deep are created on the way.
  file = FS_Core::OpenFileWrite(_("CrashReports\\deep/Crash_1_2_3.dmp"));
  umask(savedMask);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(U8(file->name), temp / "CrashReports/deep/Crash_1_2_3.dmp");
  FS_Core::CloseFile(file);
  EXPECT_TRUE(FS_Core::IsFile(_("CrashReports/deep/Crash_1_2_3.dmp")));
  EXPECT_TRUE(FS_Core::IsFolder(_("CrashReports\\deep")));
  // IsFile is false for a folder, and IsFolder is false for a path that does not exist.
  EXPECT_FALSE(FS_Core::IsFile(_("CrashReports")));
  EXPECT_FALSE(FS_Core::IsFolder(_("missing")));
  struct stat st;
  ASSERT_EQ(stat((temp / "CrashReports/deep/Crash_1_2_3.dmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "others may read the file";
}

TEST_F(FilesTest, OpenFileReadGivesSizeAndContents) {
  WriteText(temp / "in.txt", "hello");
  File* file = FS_Core::OpenFileRead(_("in.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mode, StreamMode::kRead);
  EXPECT_EQ(file->size, 5u);
  // Zero-filled, so the 5 bytes read are followed by a terminator for EXPECT_STREQ.
  char buffer[16] = {};
  // Asking for more than is there returns what there was.
  EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 5u);
  EXPECT_STREQ(buffer, "hello");
  FS_Core::CloseFile(file);
}

TEST_F(FilesTest, OpenFileReadOfMissingFileReportsAndLeavesFolder) {
  OutputCapture capture;
  EXPECT_EQ(FS_Core::OpenFileRead(_("newdir\\missing.txt")), nullptr);
  EXPECT_NE(OutputCapture::Text().find("CreateFile('" + (temp / "newdir/missing.txt") + "')"),
            std::string::npos)
      << OutputCapture::Text();
  EXPECT_TRUE(FS_Core::IsFolder(_("newdir")));
  // A folder is not a file to read.
  EXPECT_EQ(FS_Core::OpenFileRead(_("newdir")), nullptr);
}

TEST_F(FilesTest, RemoveFile) {
  WriteText(temp / "ro.txt", "x");
  ASSERT_EQ(chmod((temp / "ro.txt").c_str(), 0444), 0);
  EXPECT_TRUE(FS_Core::RemoveFile(_("ro.txt"), false));
  EXPECT_FALSE(Exists(temp / "ro.txt"));

  // An empty name is refused.
  EXPECT_FALSE(FS_Core::RemoveFile(StringRef(), false));
  {
    OutputCapture capture;
    EXPECT_FALSE(FS_Core::RemoveFile(_("gone.txt"), true));
    EXPECT_EQ(OutputCapture::Text(), "");
    EXPECT_FALSE(FS_Core::RemoveFile(_("gone.txt"), false));
    EXPECT_NE(OutputCapture::Text().find("DeleteFile('" + (temp / "gone.txt") + "')"),
              std::string::npos);
  }
}

TEST_F(FilesTest, RemovingALinkLeavesItsReadOnlyTargetAlone) {
  WriteText(temp / "target.txt", "x");
  ASSERT_EQ(chmod((temp / "target.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink((temp / "target.txt").c_str(), (temp / "link.txt").c_str()), 0);
  EXPECT_TRUE(FS_Core::RemoveFile(_("link.txt"), false));
  struct stat st;
  // lstat failing shows the link itself is gone, while the target keeps its 0444 mode.
  ASSERT_EQ(lstat((temp / "link.txt").c_str(), &st), -1);
  ASSERT_EQ(stat((temp / "target.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(FilesTest, GetFileSizeInBytes) {
  WriteText(temp / "seven.bin", "1234567");
  uint64 size = 0;
  EXPECT_TRUE(FS_Core::GetFileSizeInBytes(_("seven.bin"), size));
  EXPECT_EQ(size, 7u);
  OutputCapture capture;
  EXPECT_FALSE(FS_Core::GetFileSizeInBytes(_("none.bin"), size));
  // A missing file makes the size query fail, and it reports the CreateFile step under the query's
  // name.
  EXPECT_NE(OutputCapture::Text().find("GetFileSizeInBytes CreateFile(" + (temp / "none.bin") + ")"),
            std::string::npos);
}

TEST_F(FilesTest, DeleteFolderRemovesWholeTree) {
  MakeFolder(temp / "tree");
  MakeFolder(temp / "tree/a");
  MakeFolder(temp / "tree/a/b");
  WriteText(temp / "tree/top.txt", "1");
  WriteText(temp / "tree/noext", "2");
  WriteText(temp / "tree/a/b/deep.dat", "3");
  WriteText(temp / "tree/a/ro.txt", "4");
  // The tree mixes nesting, a name without extension, a read-only file and a link, so removal must
  // handle each kind.
  ASSERT_EQ(chmod((temp / "tree/a/ro.txt").c_str(), 0444), 0);
  // A link to a folder outside the tree is removed, not followed.
  MakeFolder(temp / "outside");
  WriteText(temp / "outside/keep.txt", "5");
  ASSERT_EQ(symlink((temp / "outside").c_str(), (temp / "tree/a/link").c_str()), 0);

  EXPECT_TRUE(FS_Core::DeleteFolder(_("tree")));
  EXPECT_FALSE(Exists(temp / "tree"));
  EXPECT_TRUE(Exists(temp / "outside/keep.txt"));
}

TEST_F(FilesTest, DeleteFolderOfMissingPathOrFile) {
  // A path that does not exist counts as already deleted. An empty name fails.
  EXPECT_TRUE(FS_Core::DeleteFolder(_("no/such/folder")));
  EXPECT_FALSE(FS_Core::DeleteFolder(StringRef()));
  WriteText(temp / "plain.txt", "x");
  OutputCapture capture;
  // A plain file is refused with an "is not a folder" report and left in place.
  EXPECT_FALSE(FS_Core::DeleteFolder(_("plain.txt")));
  EXPECT_NE(OutputCapture::Text().find((temp / "plain.txt") + " is not a folder"), std::string::npos);
  EXPECT_TRUE(Exists(temp / "plain.txt"));
}

TEST_F(FilesTest, DeleteFolderOfALinkLeavesTheLinkedFolderAlone) {
  MakeFolder(temp / "target");
  WriteText(temp / "target/keep.txt", "x");
  ASSERT_EQ(symlink((temp / "target").c_str(), (temp / "link").c_str()), 0);
  OutputCapture capture;
  // A link to a folder is refused, and the folder behind it keeps its contents.
  EXPECT_FALSE(FS_Core::DeleteFolder(_("link")));
  EXPECT_EQ(ReadText(temp / "target/keep.txt"), "x");
}

TEST(FS_Temp, TempFolderFollowsTMPDIRAndEndsWithSeparator) {
  // TMPDIR is saved and restored so later tests see the original environment.
  const char* saved = getenv("TMPDIR");
  std::string savedValue = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(U8(FS_Core::GetTempFolder()), "/var/tmp/");
  unsetenv("TMPDIR");
  // With TMPDIR unset, the result falls back to /tmp/, still ending in a separator.
  EXPECT_EQ(U8(FS_Core::GetTempFolder()), "/tmp/");
  if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
}

TEST(FS_Uuid, RandomVersion4Text) {
  char first[Platform::kUuidTextSize], second[Platform::kUuidTextSize];
  ASSERT_FALSE(Platform::CreateRandomUuid(first).Failed());
  ASSERT_FALSE(Platform::CreateRandomUuid(second).Failed());
  // The pattern requires a 4 as the version digit and 8, 9, a or b as the variant digit. The two
  // calls must also differ.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_STRNE(first, second);
}

}  // namespace
