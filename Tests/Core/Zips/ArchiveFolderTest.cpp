// Adding whole folders on worker threads, and reading the result back.
#include <unistd.h>

#include <map>

#include "ArchiveTestSupport.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/SysInfo.h"
#include "Support/HangGuard.h"

using namespace ArchiveTest;

namespace {

// Same bytes as the large source without copying 64 MiB.
void LinkLarge(const std::string& path) {
  ASSERT_EQ(link(LargeSource().c_str(), path.c_str()), 0) << path;
}

class ArchiveFolder : public ::testing::Test {
 protected:
  ArchiveFolder() : tempDir(folder.Path()) {}

  void SetUp() override {
    for (const char* sub : {"tree", "tree/sub", "tree/sub/dir", "tree/d\xc3\xa9j\xc3\xa0", "tree/case",
                            "tree/big", "tree/nothing"})
      FsTest::MakeFolder(folder / sub);
    WriteText(folder / "tree/empty.txt", "");
    WriteText(folder / "tree/sub/dir/a.txt", "a\n");
    WriteText(folder / "tree/d\xc3\xa9j\xc3\xa0/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt",
              SampleContent(100000, 5));
    WriteText(folder / "tree/case/Name.txt", "upper\n");
    WriteText(folder / "tree/case/name.txt", "lower\n");
    LinkLarge(folder / "tree/big/large.bin");
  }

  // Writes an archive of one AddFolder call; false when AddFolder failed.
  bool ArchiveFolderAs(const std::string& sub, const std::u16string& base, int32 workers = 2) {
    Archive archive;
    archive.SetWorkerCount(workers);
    EXPECT_TRUE(archive.Create(Ref(U16(archivePath))));
    bool added = archive.AddFolder(Ref(U16(sub)), Ref(base));
    EXPECT_TRUE(archive.Close(true));
    return added;
  }

  // Table name -> content, read through the archive's reader by position.
  std::map<std::string, std::string> ReadBack() {
    std::map<std::string, std::string> contents;
    Archive archive;
    EXPECT_TRUE(archive.LoadFile(Ref(U16(archivePath))));
    for (int32 i = 0; i < archive.GetEntryCount(); ++i) {
      Stream_Memory output(Endian::kLittle, _("entry"));
      EXPECT_TRUE(archive.ReadEntryAt(i, output));
      contents[archive.GetEntry(i).name.Data()] =
          std::string(reinterpret_cast<const char*>(output.Data()), size_t(output.Tell()));
    }
    return contents;
  }

  TempFolder folder;
  ScopedTempDir tempDir;
  std::string archivePath = folder / "folder.vxarc";
  OutputCapture capture;
};

}  // namespace

// The whole tree on two workers: every file once, named relative to the
// folder with '/', empty and large files, non-ASCII names, and names that
// differ only in case, which small files may have.
TEST_F(ArchiveFolder, RoundTripOfATree) {
  ASSERT_TRUE(ArchiveFolderAs(folder / "tree", u""));
  const std::map<std::string, std::string> sources = {
      {"empty.txt", "tree/empty.txt"},
      {"sub/dir/a.txt", "tree/sub/dir/a.txt"},
      {"d\xc3\xa9j\xc3\xa0/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt",
       "tree/d\xc3\xa9j\xc3\xa0/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt"},
      {"case/Name.txt", "tree/case/Name.txt"},
      {"case/name.txt", "tree/case/name.txt"},
      {"big/large.bin", "tree/big/large.bin"},
  };
  std::map<std::string, std::string> contents = ReadBack();
  ASSERT_EQ(contents.size(), sources.size());
  for (const auto& [name, source] : sources) {
    ASSERT_EQ(contents.count(name), 1u) << name;
    EXPECT_TRUE(contents[name] == ReadText(folder / source)) << name;
  }

  // The file itself, read without the archive's reader.
  std::string bytes = ReadText(archivePath);
  RawArchive raw = ParseRaw(bytes);
  ExpectSoundLayout(bytes, raw);
  std::vector<std::string> paths;
  for (const RawEntry& entry : raw.entries) paths.push_back(folder / sources.at(entry.name));
  EXPECT_EQ(NotIndependentlyInflated(folder, bytes, raw, paths), std::vector<size_t>());
}

TEST_F(ArchiveFolder, NamesAreRelativeToTheBasePath) {
  ASSERT_TRUE(ArchiveFolderAs(folder / "tree/sub", U16(folder / "tree")));
  std::map<std::string, std::string> contents = ReadBack();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents.begin()->first, "sub/dir/a.txt");
}

// A folder given relative to the file system's base path is listed as full
// paths; the names must still come out relative.
TEST_F(ArchiveFolder, RelativeFolderGivesRelativeNames) {
  FsTest::Settings settings({"-basePath", folder.Path()});
  ASSERT_TRUE(ArchiveFolderAs("tree/sub", u""));
  std::map<std::string, std::string> contents = ReadBack();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents.begin()->first, "dir/a.txt");
}

TEST_F(ArchiveFolder, EmptyFolderIsRefused) {
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(U16(archivePath))));
  FsTest::OutputCapture::Text().clear();
  EXPECT_FALSE(archive.AddFolder(Ref(U16(folder / "tree/nothing")), _("")));
  EXPECT_EQ(FsTest::OutputCapture::Text(), "## ERROR: path '" + folder / "tree/nothing" + "' is empty\n");
  EXPECT_TRUE(archive.Close(true));
  EXPECT_EQ(ParseRaw(ReadText(archivePath)).entries.size(), 0u);
}

// Two large files whose names differ only in case are started on different
// workers and race for one scratch file: exactly
// one of them is stored, whole, and the archive still commits.
TEST_F(ArchiveFolder, ConcurrentLargeNamesDifferingInCase) {
  FsTest::MakeFolder(folder / "pair");
  LinkLarge(folder / "pair/Big.bin");
  LinkLarge(folder / "pair/big.bin");
  EXPECT_FALSE(ArchiveFolderAs(folder / "pair", u""));
  std::map<std::string, std::string> contents = ReadBack();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_TRUE(contents.begin()->first == "Big.bin" || contents.begin()->first == "big.bin");
  EXPECT_TRUE(contents.begin()->second == ReadText(LargeSource()));
}

// Without a worker count the archive asks the system how many processors
// there are.
TEST_F(ArchiveFolder, OneWorkerPerProcessorByDefault) {
  Sys_Init();
  bool added = ArchiveFolderAs(folder / "tree/case", u"", 0);
  Sys_Shutdown();
  EXPECT_TRUE(added);
  EXPECT_EQ(ReadBack().size(), 2u);
}

// What a Linux folder may hold besides files: links are not followed by the
// listing, so links to folders and dangling links have no content to pack and
// are skipped, as are FIFOs and sockets; a link to a file is packed with the
// file's content, and a backslash in a name is stored as a separator.
TEST_F(ArchiveFolder, SkipsEntriesWithoutContentAndPacksTheRest) {
  TestSupport::HangGuard guard("AddFolder of a folder holding a FIFO");
  FsTest::MakeFolder(folder / "odd");
  FsTest::MakeFolder(folder / "outside");
  WriteText(folder / "outside/secret.txt", "outside\n");
  WriteText(folder / "odd/back\\slash", "backslash\n");
  WriteText(folder / "odd/plain.txt", "plain\n");
  FsTest::MakeLink(folder / "tree/sub/dir/a.txt", folder / "odd/linkfile");
  FsTest::MakeLink(folder / "outside", folder / "odd/linkdir");
  FsTest::MakeLink(folder / "nowhere", folder / "odd/dangling");
  FsTest::MakeFifo(folder / "odd/fifo");
  FsTest::MakeSocket(folder / "odd/sock");

  EXPECT_TRUE(ArchiveFolderAs(folder / "odd", u"")) << OutputCapture::Text();
  EXPECT_EQ(ReadBack(), (std::map<std::string, std::string>{
                            {"back/slash", "backslash\n"}, {"linkfile", "a\n"}, {"plain.txt", "plain\n"}}));
  for (const char* skipped : {"linkdir': a symbolic link to a folder", "dangling': not a regular file",
                              "fifo': not a regular file", "sock': not a regular file"})
    EXPECT_NE(OutputCapture::Text().find("# warning: skipping '" + folder / "odd/" + skipped),
              std::string::npos)
        << skipped << "\n" << OutputCapture::Text();
}

// Names that cannot be stored as they stand on the disk are refused with a
// line naming them; the file beside the folder that such a name seems to
// point at is never packed.
TEST_F(ArchiveFolder, RefusesNamesThatCannotBeStoredAsTheyAre) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"..\\secret.txt", "## ERROR: '..\\secret.txt' cannot be stored: its '..' would lead out"},
      {"\\secret.txt", "## ERROR: storing an absolute path '\\secret.txt'"},
      {"caf\xe9.txt", "## ERROR: 'caf\\xE9.txt' cannot be stored: the name is not UTF-8"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = folder / ("case" + std::to_string(index++));
    FsTest::MakeFolder(root);
    FsTest::MakeFolder(root + "/in");
    WriteText(root + "/secret.txt", "outside\n");
    WriteText(root + "/in/" + c.name, "inside\n");
    // The refusal comes from a worker thread, which prints to the console.
    ::testing::internal::CaptureStdout();
    bool added = ArchiveFolderAs(root + "/in", u"");
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(added);
    EXPECT_NE(printed.find(c.error), std::string::npos) << printed;
    EXPECT_TRUE(ReadBack().empty());
  }
}

// Tens of thousands of small files: every one is stored once, the blocks sit
// where the table says, every name is found again (in any ASCII case), and a
// later entry of a name already there is the one found.
TEST_F(ArchiveFolder, ManySmallFilesRoundTrip) {
  constexpr int32 kFolders = 4;
  constexpr int32 kPerFolder = 5000;
  FsTest::MakeFolder(folder / "many");
  for (int32 f = 0; f < kFolders; ++f) {
    std::string sub = folder / ("many/part" + std::to_string(f));
    FsTest::MakeFolder(sub);
    for (int32 i = 0; i < kPerFolder; ++i)
      WriteText(sub + "/note_" + std::to_string(i) + ".txt", "note " + std::to_string(f * kPerFolder + i) + "\n");
  }
  {
    Archive archive;
    archive.SetWorkerCount(2);
    ASSERT_TRUE(archive.Create(Ref(U16(archivePath))));
    ASSERT_TRUE(archive.AddFolder(Ref(U16(folder / "many")), _("")));
    ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "tree/sub/dir/a.txt")), _("PART1/NOTE_7.TXT")));
    ASSERT_TRUE(archive.Close(true));
  }

  std::string bytes = ReadText(archivePath);
  RawArchive raw = ParseRaw(bytes);
  ExpectSoundLayout(bytes, raw);
  ASSERT_EQ(raw.entries.size(), size_t(kFolders * kPerFolder + 1));

  Archive archive;
  ASSERT_TRUE(archive.LoadFile(Ref(U16(archivePath))));
  ASSERT_EQ(archive.GetEntryCount(), kFolders * kPerFolder + 1);
  int32 wrong = 0;
  for (int32 f = 0; f < kFolders; ++f) {
    for (int32 i = 0; i < kPerFolder; ++i) {
      std::string name = "Part" + std::to_string(f) + "/Note_" + std::to_string(i) + ".TXT";
      int32 position = archive.FindEntry(Ref(U16(name)));
      std::string expected = "note " + std::to_string(f * kPerFolder + i) + "\n";
      if (f == 1 && i == 7) expected = "a\n";  // the later entry of that name
      Stream_Memory output(Endian::kLittle, _("entry"));
      if (position < 0 || !archive.ReadEntryAt(position, output) ||
          std::string(reinterpret_cast<const char*>(output.Data()), size_t(output.Tell())) != expected) {
        if (++wrong < 5) ADD_FAILURE() << name << " at " << position;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(archive.FindEntry(Ref(U16("part1/note_7.txt"))), kFolders * kPerFolder);
}
