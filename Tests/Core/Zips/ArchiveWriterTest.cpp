// Writing archives: refusals, duplicate names, scratch files for large
// entries, the trace, and that nothing half-written ever carries the
// archive's name.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "ArchiveTestSupport.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Support/ExpectFatal.h"

using namespace ArchiveTest;

namespace {

std::vector<std::string> ListArchives(const std::string& folder) {
  Array<String> list;
  FS_Core::GetFileList(Ref(U16(folder)), _("*.vxarc"), list, kRecursive);
  return FsTest::ToStrings(list);
}

class ArchiveWriter : public ::testing::Test {
 protected:
  // The fixture constructor gives each test two small source files to add: small.txt and
  // other.txt, each holding 14 bytes of text.
  ArchiveWriter() : tempDir(folder.Path()) {
    WriteText(folder / "small.txt", "small content\n");
    WriteText(folder / "other.txt", "other content\n");
  }

  // Most tests write to out.vxarc in the test's folder; the parameter lets a test name a second
  // archive.
  std::u16string ArchivePath(const char* name = "out.vxarc") { return U16(folder / name); }

  // tempDir is initialised from folder.Path(), which works only because folder is declared first
  // and members are built in declaration order; the tests expect scratch folders under
  // folder/_scratch.
  TempFolder folder;
  ScopedTempDir tempDir;
  OutputCapture capture;
};

}  // namespace

TEST_F(ArchiveWriter, RefusedNamesAddNothing) {
  // The expected message spells the overlong name as 192 'n's plus 'x', so that case matches only
  // while kMaxNameLength is 192.
  std::u16string longest(Archive::kMaxNameLength, u'n');
  struct Case {
    std::u16string name;
    std::string message;  // empty: refused silently
  };
  // Each case is refused: the empty name silently, then absolute paths in slash, drive-letter and
  // double-backslash forms, then a name one character over the limit, which reports how far over
  // it is.
  const Case cases[] = {
      {u"", ""},
      {u"/etc/passwd", "## ERROR: storing an absolute path '/etc/passwd'\n"},
      {u"C:\\Windows\\x", "## ERROR: storing an absolute path 'C:\\Windows\\x'\n"},
      {u"\\\\server\\share", "## ERROR: storing an absolute path '\\\\server\\share'\n"},
      {longest + u"x", "## ERROR: '" + std::string(192, 'n') + "x' is 1 characters too long\n"},
  };
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
  for (const Case& c : cases) {
    // Clearing before each call makes each expectation see only that call's output, or none for
    // the silent refusal.
    FsTest::OutputCapture::Text().clear();
    EXPECT_FALSE(archive.AddFile(Ref(U16(folder / "small.txt")), Ref(c.name))) << U8(Ref(c.name));
    EXPECT_EQ(FsTest::OutputCapture::Text(), c.message);
  }
  // After the refusals, the only names that go in are the longest legal one and one whose source
  // is missing; the missing source fails with its path in the message, so the reader finds exactly
  // one entry.
  EXPECT_EQ(archive.GetEntryCount(), 0);
  // The longest allowed name goes in, and the archive is still usable.
  EXPECT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), Ref(longest)));
  FsTest::OutputCapture::Text().clear();
  EXPECT_FALSE(archive.AddFile(Ref(U16(folder / "missing.txt")), _("missing.txt")));
  EXPECT_EQ(FsTest::OutputCapture::Text(), "## ERROR: Failed to open '" + folder / "missing.txt" + "'\n");
  EXPECT_TRUE(archive.Close(true));

  Archive reader;
  ASSERT_TRUE(reader.LoadFile(Ref(ArchivePath())));
  ASSERT_EQ(reader.GetEntryCount(), 1);
  EXPECT_EQ(ReadEntryBytes(reader, U8(Ref(longest))), "small content\n");
}

// The two names differ only in case and separator. Both are stored, and the backslash in the first
// is stored as a forward slash while the second keeps its case.
TEST_F(ArchiveWriter, SameNameTwiceKeepsBothAndFindsTheSecond) {
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
  EXPECT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), _("dir\\same.txt")));
  EXPECT_TRUE(archive.AddFile(Ref(U16(folder / "other.txt")), _("DIR/Same.txt")));
  EXPECT_TRUE(archive.Close(true));

  // ParseRaw reads the table directly, so the names are checked exactly as stored rather than
  // through the reader's lookup.
  RawArchive raw = ParseRaw(ReadText(folder / "out.vxarc"));
  ASSERT_EQ(raw.entries.size(), 2u);
  EXPECT_EQ(raw.entries[0].name, "dir/same.txt");
  EXPECT_EQ(raw.entries[1].name, "DIR/Same.txt");

  Archive reader;
  ASSERT_TRUE(reader.LoadFile(Ref(ArchivePath())));
  EXPECT_EQ(reader.FindEntry(_("dir/same.txt")), 1);
  EXPECT_EQ(ReadEntryBytes(reader, "Dir\\Same.TXT"), "other content\n");
}

// Create puts "out.vxarc.partial" on disk at once. Close(false) removes it and leaves the archive
// invalid, so a later Close(true) returns false.
TEST_F(ArchiveWriter, CloseWithoutCommitLeavesNothing) {
  {
    Archive archive;
    ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
    EXPECT_TRUE(Exists(folder / "out.vxarc.partial"));
    EXPECT_TRUE(archive.Close(false));
    EXPECT_FALSE(archive.IsValid());
    EXPECT_FALSE(archive.Close(true));
  }
  EXPECT_FALSE(Exists(folder / "out.vxarc"));
  EXPECT_FALSE(Exists(folder / "out.vxarc.partial"));
  EXPECT_FALSE(Exists(folder / "_scratch"));  // TMPDIR is the test's folder
}

// The large entry's scratch file exists until the archive is closed, either
// way; afterwards neither it nor the partial file is left.
TEST_F(ArchiveWriter, LargeEntriesUseScratchFilesThatCloseRemoves) {
  // Both outcomes run in one test. The discarded pass must leave no out.vxarc, so the reader after
  // the loop sees the archive from the committed pass.
  for (bool commit : {false, true}) {
    Archive archive;
    ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
    ASSERT_TRUE(archive.AddFile(Ref(U16(LargeSource())), _("Big\\Large.bin")));
    std::string scratch = U8(archive.GetScratchPath());
    EXPECT_EQ(scratch.rfind(folder / "_scratch/", 0), 0u) << scratch;
    struct stat info;
    ASSERT_EQ(stat(scratch.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Close returns true whether or not it commits; afterwards neither the scratch folder nor the
    // partial file is left, and the final name exists only when committed.
    EXPECT_EQ(archive.Close(commit), true);
    EXPECT_FALSE(Exists(scratch));
    EXPECT_FALSE(Exists(folder / "out.vxarc.partial"));
    EXPECT_EQ(Exists(folder / "out.vxarc"), commit);
  }
  Archive reader;
  ASSERT_TRUE(reader.LoadFile(Ref(ArchivePath())));
  EXPECT_EQ(ReadEntryBytes(reader, "big/large.bin"), ReadText(LargeSource()));
}

// Names that differ only in case share one scratch file. Once a large entry
// has made it, every later name that maps to it is refused, large or small;
// the first entry stays whole. Small entries before it are not affected.
TEST_F(ArchiveWriter, NamesDifferingInCaseCollideOnTheScratchFile) {
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
  // The small entry goes in before any scratch file exists, so it is accepted although its name
  // differs from the large one only in case.
  EXPECT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), _("data/BIG.bin")));
  EXPECT_TRUE(archive.AddFile(Ref(U16(LargeSource())), _("data/Big.bin")));
  const std::pair<const char16_t*, std::string> refused[] = {{u"DATA\\big.BIN", LargeSource()},
                                                              {u"Data/big.bin", folder / "small.txt"}};
  for (const auto& [name, source] : refused) {
    FsTest::OutputCapture::Text().clear();
    EXPECT_FALSE(archive.AddFile(Ref(U16(source)), StringRef(name)));
    EXPECT_EQ(FsTest::OutputCapture::Text(), "## ERROR: '" + U8(StringRef(name)) + "' already exists\n");
  }
  EXPECT_TRUE(archive.Close(true));

  Archive reader;
  ASSERT_TRUE(reader.LoadFile(Ref(ArchivePath())));
  ASSERT_EQ(reader.GetEntryCount(), 2);
  EXPECT_EQ(std::string(reader.GetEntry(1).name.Data()), "data/Big.bin");
  EXPECT_EQ(ReadEntryBytes(reader, "data/big.bin"), ReadText(LargeSource()));
  Stream_Memory first(Endian::kLittle, _("entry"));
  ASSERT_TRUE(reader.ReadEntryAt(0, first));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.Data()), size_t(first.Tell())), "small content\n");
}

// Create fails at once for a path it cannot use, not at the commit after all
// the files went in, and leaves nothing on disk.
TEST_F(ArchiveWriter, FailedCreateStillPrintsAndWritesNothing) {
  // Because blocker is a file, the file system refuses any path under blocker/sub. For that case
  // only a generic "## ERROR: " line is expected.
  WriteText(folder / "blocker", "a file where a folder should be");
  FsTest::MakeFolder(folder / "existing");
  struct Case {
    std::u16string path;
    std::string error;  // empty: the file system reports it
  };
  const Case cases[] = {
      {U16(folder / "blocker/sub/out.vxarc"), ""},
      {u"", "## ERROR: cannot create an archive at an empty path\n"},
      {U16(folder / "existing"), "' is a folder\n"},
      {U16(folder / "existing/"), "the path names a folder\n"},
      {U16(folder / "fresh/"), "the path names a folder\n"},
      {U16(folder / "fresh\\"), "the path names a folder\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(Ref(c.path)));
    FsTest::OutputCapture::Text().clear();
    Archive archive;
    EXPECT_FALSE(archive.Create(Ref(c.path)));
    std::string printed = FsTest::OutputCapture::Text();
    // Even a Create that fails prints its "Creating archive" line before the error.
    EXPECT_NE(printed.find("Creating archive " + U8(Ref(c.path)) + "\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.error.empty() ? "## ERROR: " : c.error), std::string::npos) << printed;
    // After a failed Create every later call is refused, including Close(true).
    EXPECT_FALSE(archive.IsValid());
    EXPECT_FALSE(archive.AddFile(Ref(U16(folder / "small.txt")), _("small.txt")));
    EXPECT_FALSE(archive.AddFolder(Ref(U16(folder.Path())), _("")));
    EXPECT_FALSE(archive.Close(true));
  }
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(folder.Path()))
    left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blocker", "existing", "other.txt", "small.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "existing"));
  EXPECT_FALSE(Exists(".partial"));
}

// Leaving scope without Close must remove the partial file and never produce the final name.
TEST_F(ArchiveWriter, DestroyingAnOpenArchiveRemovesIt) {
  {
    Archive archive;
    ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
    ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), _("small.txt")));
  }
  EXPECT_FALSE(Exists(folder / "out.vxarc"));
  EXPECT_FALSE(Exists(folder / "out.vxarc.partial"));
}

// A commit that cannot complete leaves nothing under either name.
TEST_F(ArchiveWriter, FailedCommitLeavesNothing) {
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
  ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), _("small.txt")));
  ASSERT_TRUE(archive.AddFile(Ref(U16(LargeSource())), _("large.bin")));
  // Deleting the scratch folder behind the archive leaves the commit unable to read the large
  // entry's data.
  ASSERT_TRUE(FS_Core::DeleteFolder(archive.GetScratchPath()));
  FsTest::OutputCapture::Text().clear();
  // The failed commit prints the scratch error, removes the partial file and leaves the archive
  // invalid.
  EXPECT_FALSE(archive.Close(true));
  EXPECT_NE(FsTest::OutputCapture::Text().find("## ERROR: Failed to open scratch file"), std::string::npos)
      << FsTest::OutputCapture::Text();
  EXPECT_FALSE(Exists(folder / "out.vxarc"));
  EXPECT_FALSE(Exists(folder / "out.vxarc.partial"));
  EXPECT_FALSE(archive.IsValid());
}

TEST_F(ArchiveWriter, VerboseTrace) {
  // The options built with -verbose turn on the trace checked below.
  CommandLineOptions options({u"-verbose"});
  WriteText(folder / "empty.txt", "");
  {
    Archive archive;
    ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
    ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "empty.txt")), _("dir\\empty.txt")));
    ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), _("small.txt")));
    ASSERT_TRUE(archive.Close(true));
  }
  const std::string& text = FsTest::OutputCapture::Text();
  EXPECT_NE(text.find("Creating archive " + folder / "out.vxarc" + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Creating scratch path in " + folder / "_scratch/"), std::string::npos) << text;
  // ARC:MEM lines show each entry's size with the name as given, backslash included.
  EXPECT_NE(text.find("ARC:MEM 0 bytes (0%) dir\\empty.txt\n"), std::string::npos) << text;
  // 14 bytes of text deflate to more than they are.
  EXPECT_NE(text.find("ARC:MEM 14 bytes ("), std::string::npos) << text;
  // STORE lines use the stored form with forward slashes, in the order the entries were added.
  EXPECT_NE(text.find("STORE: dir/empty.txt\nSTORE: small.txt\n"), std::string::npos) << text;
}

// A second Create on an opened archive is fatal with "already opened"; Close(false) then discards
// the first partial file.
TEST_F(ArchiveWriter, CreatingTwiceIsFatal) {
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(ArchivePath())));
  VX_EXPECT_FATAL(archive.Create(Ref(ArchivePath("second.vxarc"))), "already opened");
  archive.Close(false);
}

// The pending upload sends and deletes every "*.vxarc" it lists. The file
// being written must not match, in any listing, until it is complete.
TEST_F(ArchiveWriter, ArchiveAppearsOnlyWhenComplete) {
  FsTest::MakeFolder(folder / "reports");
  std::string path = folder / "reports/pending.vxarc";
  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(U16(path))));
  ASSERT_TRUE(archive.AddFile(Ref(U16(LargeSource())), _("large.bin")));
  ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "small.txt")), _("small.txt")));
  EXPECT_TRUE(Exists(path + ".partial"));
  // While entries are being added, only pending.vxarc.partial exists, and "*.vxarc" does not list
  // it.
  EXPECT_EQ(ListArchives(folder / "reports"), std::vector<std::string>());

  // Keep listing while the commit writes; whatever shows up must be whole.
  std::atomic<bool> done{false};
  std::atomic<int> incomplete{0};
  std::atomic<int> listings{0};
  // The counters are atomic because the watcher and the test thread share them. Any listed archive
  // that fails to load or lacks both entries counts as incomplete.
  std::thread watcher([&] {
    while (!done.load()) {
      for (const std::string& found : ListArchives(folder / "reports")) {
        Archive reader;
        if (!reader.LoadFile(Ref(U16(found))) || reader.GetEntryCount() != 2) ++incomplete;
      }
      ++listings;
    }
  });
  // done is set only after Close returns, so the watcher keeps listing through the whole commit;
  // join comes before reading the counters.
  bool committed = archive.Close(true);
  done = true;
  watcher.join();

  EXPECT_TRUE(committed);
  EXPECT_EQ(incomplete.load(), 0);
  // The watcher must finish at least one full listing, though that pass may end after the commit.
  EXPECT_GT(listings.load(), 0);
  EXPECT_EQ(ListArchives(folder / "reports"), std::vector<std::string>{path});
  EXPECT_FALSE(Exists(path + ".partial"));
}

// The temporary name against the listing rules the pending upload relies on.
TEST(ArchivePartialName, NoArchivePatternMatchesIt) {
  TempFolder folder;
  WriteText(folder / "x.vxarc.partial", "");
  WriteText(folder / "y.vxarc", "");
  // The patterns cover upper case, no dot and a single-character wildcard. "?" fits the one-letter
  // names, so y.vxarc may appear, but no listing may include the partial file.
  for (const char16_t* pattern : {u"*.vxarc", u"*.VXARC", u"*vxarc", u"?.vxarc"}) {
    Array<String> list;
    FS_Core::GetFileList(Ref(U16(folder.Path())), StringRef(pattern), list, kRecursive);
    for (const std::string& found : FsTest::ToStrings(list))
      EXPECT_EQ(found.find(".partial"), std::string::npos) << U8(StringRef(pattern));
  }
}
