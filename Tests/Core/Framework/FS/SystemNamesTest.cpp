// Names as a Linux disk really holds them: backslashes, bytes that are no
// UTF-8, FIFOs, sockets, devices and links. A name the layer lists must lead
// back to exactly its entry, nothing outside a folder may be touched, and
// nothing may block.
#include <stdlib.h>
#include <unistd.h>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Lib/Hash/Hash.h"
#include "Core/Lib/Text/Path.h"
#include "FsTestSupport.h"
#include "Support/DigestText.h"
#include "Support/HangGuard.h"

using namespace FsTest;

namespace {

// The bytes a listed name stands for.
std::string Bytes(const StringRef& text) {
  ToUtf8 bytes(text, TextForm::kSystemName);
  return std::string(bytes.Data(), size_t(bytes.Length()));
}
String FromBytes(const std::string& bytes) {
  FromUtf8 text(NarrowStringRef(bytes.c_str(), int32(bytes.size())), TextForm::kSystemName);
  return String(text.Ref());
}

std::string Md5(const std::string& content) {
  Hash::Context context;
  Hash::Begin(context, Hash::kMD5);
  Hash::Update(context, content.data(), uint32(content.size()));
  Hash::Digest digest;
  Hash::Finish(context, digest);
  return TestSupport::DigestHex(digest);
}

// A tree whose names would lead outside it if a backslash were taken for a
// separator, with the files they would lead to beside it:
//   T/tree/z/                         (lets "z/../.." resolve)
//   T/tree/z\..\..\vdir/keep.txt      T/vdir/keep.txt
//   T/tree/..\victim.txt              T/victim.txt
//   T/tree/back\slash  T/tree/caf\xe9.txt (Latin-1)
//   T/tree/fifo  T/tree/sock
//   T/tree/linkdir -> T/outside/      T/outside/file.txt
//   T/tree/dangling -> T/nowhere
class SystemNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"tree", "tree/z", "tree/z\\..\\..\\vdir", "vdir", "outside"})
      MakeFolder(temp / folder);
    for (const char* file : {"tree/z\\..\\..\\vdir/keep.txt", "tree/..\\victim.txt",
                             "tree/back\\slash", "tree/caf\xe9.txt"})
      WriteText(temp / file, std::string("inside: ") + file);
    for (const char* file : {"vdir/keep.txt", "victim.txt", "outside/file.txt"})
      WriteText(temp / file, std::string("outside: ") + file);
    MakeFifo(temp / "tree/fifo");
    MakeSocket(temp / "tree/sock");
    MakeLink(temp / "outside", temp / "tree/linkdir");
    MakeLink(temp / "nowhere", temp / "tree/dangling");
  }

  void ExpectOutsideUntouched() {
    for (const char* file : {"vdir/keep.txt", "victim.txt", "outside/file.txt"})
      EXPECT_EQ(ReadText(temp / file), std::string("outside: ") + file) << file;
  }

  TempFolder temp;
  Settings settings{"-basePath", temp.Path()};
  OutputCapture capture;
};

TEST_F(SystemNames, DeleteFolderRemovesTheTreeAndNothingElse) {
  TestSupport::HangGuard guard("DeleteFolder of a tree holding a FIFO");
  EXPECT_TRUE(FS_Core::DeleteFolder(U16(temp / "tree").c_str())) << OutputCapture::Text();
  EXPECT_FALSE(Exists(temp / "tree"));
  ExpectOutsideUntouched();
}

TEST_F(SystemNames, ListingNamesEachEntryExactlyAndSkipsSpecialFiles) {
  TestSupport::HangGuard guard("GetFileList and HashFile of a tree holding a FIFO");
  Array<String> list;
  FS_Core::GetFileList(U16(temp / "tree").c_str(), _("*"), list, kRecursive);
  std::vector<std::string> listed;
  for (const String& path : list) listed.push_back(Bytes(path));
  // Links are listed, never followed; the FIFO and the socket are not.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        temp / "tree/..\\victim.txt", temp / "tree/back\\slash",
                        temp / "tree/caf\xe9.txt", temp / "tree/dangling", temp / "tree/linkdir",
                        temp / "tree/z\\..\\..\\vdir/keep.txt"}));
  for (const char* skipped : {"fifo", "sock"})
    EXPECT_NE(OutputCapture::Text().find("# warning: skipping '" + (temp / "tree/") + skipped +
                                         "': not a regular file"),
              std::string::npos)
        << OutputCapture::Text();

  // Each listed file reads as itself, not as the file its name looks like.
  for (const char* file : {"tree/z\\..\\..\\vdir/keep.txt", "tree/..\\victim.txt",
                           "tree/back\\slash", "tree/caf\xe9.txt"}) {
    Hash::Digest digest;
    ASSERT_TRUE(FS_Core::HashFile(FromBytes(temp / file), digest)) << file;
    EXPECT_EQ(TestSupport::DigestHex(digest), Md5(std::string("inside: ") + file)) << file;
  }
}

// A FIFO, a socket and a device are no files to read: every way of opening
// one fails at once with a line saying why, and the FIFO does not block.
TEST_F(SystemNames, SpecialFilesAreRefusedWithoutBlocking) {
  TestSupport::HangGuard guard("opening a FIFO, a socket or a device");
  for (const std::string& path : {temp / "tree/fifo", temp / "tree/sock", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    String name = FromBytes(path);
    OutputCapture::Text().clear();
    uint64 size = 0;
    Hash::Digest digest;
    EXPECT_FALSE(FS_Core::IsFile(name));
    EXPECT_EQ(FS_Core::OpenFileRead(name), nullptr);
    EXPECT_EQ(FS_Core::OpenFileBufferRead(name), nullptr);
    EXPECT_FALSE(FS_Core::GetFileSizeInBytes(name, size));
    EXPECT_FALSE(FS_Core::HashFile(name, digest));
    std::string refusal = "## ERROR: '" + path + "' is not a regular file";
    size_t count = 0;
    for (size_t at = OutputCapture::Text().find(refusal); at != std::string::npos;
         at = OutputCapture::Text().find(refusal, at + 1))
      ++count;
    EXPECT_EQ(count, 4u) << OutputCapture::Text();
  }
}

// The working directory and the temporary folder are names from the system
// too: a backslash or a Latin-1 byte in them must not send files elsewhere.
TEST(SystemNamesOfFolders, WorkingAndTemporaryFoldersKeepTheirNames) {
  TempFolder temp;
  std::string working = temp / "w\\d\xe9";
  std::string scratch = temp / "t\\mp";
  MakeFolder(working);
  MakeFolder(scratch);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  const char* previousTemp = getenv("TMPDIR");
  std::string savedTemp = previousTemp ? previousTemp : "";
  ASSERT_EQ(chdir(working.c_str()), 0);
  setenv("TMPDIR", scratch.c_str(), 1);
  {
    // Started without -basePath: the working directory is the base path.
    Settings fromWorkingDirectory{};
    EXPECT_EQ(Bytes(FS_Core::GetBasePath()), working);
    EXPECT_EQ(Bytes(FS_Core::GetTempFolder()), scratch + "/");
    ScopedFile crash(FS_Core::OpenFileWrite(_("CrashReports\\x.dmp")));
    EXPECT_TRUE(crash);
    ScopedFile scratchFile(FS_Core::OpenFileWrite(String(Path::Combine(FS_Core::GetTempFolder(), _("x")))));
    EXPECT_TRUE(scratchFile);
  }
  EXPECT_EQ(chdir(previous), 0);
  if (previousTemp) setenv("TMPDIR", savedTemp.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_TRUE(Exists(working + "/CrashReports/x.dmp"));
  EXPECT_TRUE(Exists(scratch + "/x"));
}

}  // namespace
