// Reading archives: lookups, entries from memory and from disk, and damaged
// data, which must be refused cleanly and never read out of bounds.
#include "ArchiveTestSupport.h"

using namespace ArchiveTest;

namespace {

// A small archive with a few entries, kept in memory.
class ArchiveReader : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(folder / "a.txt", "first entry\n");
    WriteText(folder / "empty.txt", "");
    WriteText(folder / "b.bin", SampleContent(2000, 3));
    {
      Archive archive;
      ASSERT_TRUE(archive.Create(Ref(U16(path))));
      ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "a.txt")), _("Docs\\A.txt")));
      ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "empty.txt")), _("empty.txt")));
      ASSERT_TRUE(archive.AddFile(Ref(U16(folder / "b.bin")), _("b.bin")));
      archive.GetProperties().Set(_("collection"), "tests");
      ASSERT_TRUE(archive.Close(true));
    }
    bytes = ReadText(path);
    raw = ParseRaw(bytes);
    FsTest::OutputCapture::Text().clear();
  }

  // Loads data as an archive and reads every entry; true when all of it read.
  // Entries that read must read correctly.
  bool LoadAndReadAll(const std::string& data) {
    Archive archive;
    Stream_Memory input(_("damaged"), data.data(), data.data() + data.size());
    if (!archive.Load(input)) {
      EXPECT_EQ(archive.GetEntryCount(), 0);
      return false;
    }
    bool all = true;
    for (int32 i = 0; i < archive.GetEntryCount(); ++i) {
      Stream_Memory output(Endian::kLittle, _("entry"));
      Stream_Memory window(_("damaged"), data.data(), data.data() + data.size());
      if (!archive.ReadEntryAt(i, window, output)) {
        all = false;
        continue;
      }
      EXPECT_EQ(uint64(output.Tell()), archive.GetEntry(i).uncompressedSize);
    }
    return all;
  }

  TempFolder folder;
  std::string path = folder / "small.vxarc";
  std::string bytes;
  RawArchive raw;
  OutputCapture capture;
};

}  // namespace

TEST_F(ArchiveReader, LooksUpNamesWithoutCaseAndWithEitherSeparator) {
  Archive archive;
  Stream_Memory input(_("archive"), bytes.data(), bytes.data() + bytes.size());
  ASSERT_TRUE(archive.Load(input));
  EXPECT_EQ(archive.GetEntryCount(), 3);
  EXPECT_EQ(archive.GetHeader().totalUncompressedSize, 12u + 2000u);
  EXPECT_NE(archive.GetProperties().Get(_("collection")), nullptr);

  EXPECT_EQ(archive.FindEntry(_("Docs/A.txt")), 0);
  EXPECT_EQ(archive.FindEntry(_("docs\\a.TXT")), 0);
  EXPECT_EQ(archive.FindEntry(_("EMPTY.txt")), 1);
  EXPECT_EQ(archive.FindEntry(_("a.txt")), -1);

  for (const char16_t* name : {u"DOCS/a.txt", u"docs\\A.TXT"}) {
    Stream_Memory window(_("archive"), bytes.data(), bytes.data() + bytes.size());
    Stream_Memory output(Endian::kLittle, _("entry"));
    ASSERT_TRUE(archive.ReadEntry(StringRef(name), window, output));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output.Data()), size_t(output.Tell())),
              "first entry\n");
  }

  // Missing names fail without a word; empty content reads as nothing.
  Stream_Memory window(_("archive"), bytes.data(), bytes.data() + bytes.size());
  Stream_Memory output(Endian::kLittle, _("entry"));
  EXPECT_FALSE(archive.ReadEntry(_("missing.txt"), window, output));
  EXPECT_TRUE(archive.ReadEntry(_("empty.txt"), window, output));
  EXPECT_EQ(output.Tell(), 0);
  EXPECT_EQ(FsTest::OutputCapture::Text(), "");
}

TEST_F(ArchiveReader, ReadsArchivesOnDisk) {
  Archive archive;
  ASSERT_TRUE(archive.LoadFile(Ref(U16(path))));
  EXPECT_EQ(ReadEntryBytes(archive, "docs/a.txt"), "first entry\n");
  EXPECT_EQ(ReadEntryBytes(archive, "b.bin"), ReadText(folder / "b.bin"));
  EXPECT_EQ(ReadEntryBytes(archive, "empty.txt"), "");

  // Loading again replaces what was loaded, the mapping included.
  Stream_Memory input(_("archive"), bytes.data(), bytes.data() + bytes.size());
  ASSERT_TRUE(archive.Load(input));
  EXPECT_EQ(ReadEntryBytes(archive, "b.bin"), "<failed>");
  ASSERT_TRUE(archive.LoadFile(Ref(U16(path))));
  WriteText(folder / "short.vxarc", "raxv");
  EXPECT_FALSE(archive.LoadFile(Ref(U16(folder / "short.vxarc"))));
  EXPECT_EQ(archive.GetEntryCount(), 0);
  EXPECT_EQ(ReadEntryBytes(archive, "b.bin"), "<failed>");
}

TEST_F(ArchiveReader, RefusesFilesThatAreNoArchives) {
  WriteText(folder / "empty.vxarc", "");
  WriteText(folder / "text.vxarc", "this is not an archive at all, just text");
  for (const char* name : {"empty.vxarc", "text.vxarc", "missing.vxarc"}) {
    FsTest::OutputCapture::Text().clear();
    Archive archive;
    EXPECT_FALSE(archive.LoadFile(Ref(U16(folder / name)))) << name;
    EXPECT_EQ(FsTest::OutputCapture::Text().rfind("## ERROR: ", 0), 0u) << name;
  }
}

// Every proper prefix of the archive is refused: the table or a block runs
// past the end of the data at each of them.
TEST_F(ArchiveReader, RefusesEveryTruncation) {
  for (size_t length = 0; length < bytes.size(); ++length) {
    FsTest::OutputCapture::Text().clear();
    EXPECT_FALSE(LoadAndReadAll(bytes.substr(0, length))) << "length " << length;
    EXPECT_NE(FsTest::OutputCapture::Text().find("## ERROR: "), std::string::npos) << "length " << length;
  }
  EXPECT_TRUE(LoadAndReadAll(bytes));
}

// Any single damaged byte is either harmless (names, reserved fields, the
// total) or caught; an entry never reads back with the wrong size.
TEST_F(ArchiveReader, SurvivesEveryFlippedByte) {
  int refused = 0;
  for (size_t offset = 0; offset < bytes.size(); ++offset) {
    std::string damaged = bytes;
    damaged[offset] = char(damaged[offset] ^ 0xff);
    if (!LoadAndReadAll(damaged)) ++refused;
  }
  // Every byte of every block is guarded by the zlib checksum at least.
  EXPECT_GE(refused, int(bytes.size() - raw.tocEnd));
}

TEST_F(ArchiveReader, RefusesImpossibleLengthsAndCounts) {
  ASSERT_EQ(raw.entries.size(), 3u);
  const RawEntry& last = raw.entries[2];
  const size_t lastFields = last.tocOffset + 4 + last.name.size();
  struct Case {
    const char* what;
    size_t offset;
    uint64 value;
    int size;
    const char* message;
  };
  const Case cases[] = {
      {"magic", 0, 0x78617276, 4, "unknown magic"},
      {"version", 4, 2, 4, "unsupported version 2"},
      {"property length", 32, 0xffffffffu, 4, "property text needs"},
      {"entry count", raw.countOffset, 0xffffffffu, 4, "entry table needs"},
      {"entry count + 1", raw.countOffset, 4, 4, ""},
      {"name length", last.tocOffset, 0xffffffffu, 4, "entry needs"},
      {"block offset past the end", lastFields, bytes.size() + 1, 8, "lies outside the data"},
      {"block offset overflowing", lastFields, ~uint64(0) - 4, 8, "lies outside the data"},
      {"block offset inside the table", lastFields, 10, 8, "lies outside the data"},
      {"compressed size", lastFields + 8, ~uint64(0), 8, "lies outside the data"},
      {"uncompressed size", lastFields + 16, uint64(1) << 62, 8, "claims"},
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    if (c.size == 4)
      PutLe32(damaged, c.offset, uint32(c.value));
    else
      PutLe64(damaged, c.offset, c.value);
    FsTest::OutputCapture::Text().clear();
    Archive archive;
    Stream_Memory input(_("damaged"), damaged.data(), damaged.data() + damaged.size());
    EXPECT_FALSE(archive.Load(input)) << c.what;
    EXPECT_EQ(archive.GetEntryCount(), 0) << c.what;
    const std::string& text = FsTest::OutputCapture::Text();
    EXPECT_EQ(text.rfind("## ERROR: 'damaged' is not a valid archive: ", 0), 0u) << c.what << ": " << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
  }
}

// A table that loads but whose sizes disagree with the block is caught when
// the entry is read, with no more output than the entry's size.
TEST_F(ArchiveReader, RefusesContentOfTheWrongSize) {
  const RawEntry& entry = raw.entries[2];
  size_t field = entry.tocOffset + 4 + entry.name.size() + 16;
  struct Case {
    uint64 claimed;
    const char* message;
  };
  const Case cases[] = {{entry.uncompressedSize + 1, "inflates to 2000 bytes, not 2001"},
                        {entry.uncompressedSize - 1, "inflates to more than its 1999 bytes"},
                        {0, "inflates to more than its 0 bytes"}};
  for (const Case& c : cases) {
    std::string damaged = bytes;
    PutLe64(damaged, field, c.claimed);
    Archive archive;
    Stream_Memory input(_("damaged"), damaged.data(), damaged.data() + damaged.size());
    ASSERT_TRUE(archive.Load(input));
    FsTest::OutputCapture::Text().clear();
    Stream_Memory output(Endian::kLittle, _("entry"));
    EXPECT_FALSE(archive.ReadEntry(_("b.bin"), input, output));
    EXPECT_LE(uint64(output.Tell()), c.claimed);
    EXPECT_NE(FsTest::OutputCapture::Text().find(c.message), std::string::npos)
        << FsTest::OutputCapture::Text();
  }

  // Damaged compressed data: zlib's own error.
  std::string damaged = bytes;
  damaged[entry.blockOffset + entry.compressedSize - 1] ^= 0x01;
  Archive archive;
  Stream_Memory input(_("damaged"), damaged.data(), damaged.data() + damaged.size());
  ASSERT_TRUE(archive.Load(input));
  FsTest::OutputCapture::Text().clear();
  Stream_Memory output(Endian::kLittle, _("entry"));
  EXPECT_FALSE(archive.ReadEntry(_("b.bin"), input, output));
  EXPECT_EQ(FsTest::OutputCapture::Text(), "## ERROR: inflate failed with Z_DATA_ERROR for b.bin\n");
}

// The input handed to ReadEntry need not be what was loaded; a window too
// short for the block is refused rather than read past.
TEST_F(ArchiveReader, RefusesAnInputThatDoesNotHoldTheBlock) {
  Archive archive;
  Stream_Memory input(_("archive"), bytes.data(), bytes.data() + bytes.size());
  ASSERT_TRUE(archive.Load(input));
  Stream_Memory shorter(_("shorter"), bytes.data(), bytes.data() + bytes.size() - 1);
  Stream_Memory output(Endian::kLittle, _("entry"));
  EXPECT_FALSE(archive.ReadEntry(_("b.bin"), shorter, output));
  EXPECT_EQ(output.Tell(), 0);
  EXPECT_EQ(FsTest::OutputCapture::Text(), "## ERROR: the block of 'b.bin' lies outside 'shorter'\n");
}
