// The packing engine: entries deflated in pieces on several workers must
// form the one zlib stream a whole deflate would (any inflater reads it, the
// strict check accepts it), whatever the worker count; a source that fails
// mid-read adds nothing and leaves nothing; archives of the older writer,
// which deflated every entry whole, still read the same.
#include <zlib.h>

#include <filesystem>
#include <random>

#include "ArchiveTestSupport.h"
#include "Core/Zips/ArchiveSource.h"

using namespace ArchiveTest;

namespace {

constexpr uint64 kPiece = kArchivePieceSize;

// Pieces of noise (stored almost as they are) between pieces of text, cut
// at sizes that do not line up with the pieces.
std::string MixedContent(uint64 size, uint32 seed) {
  std::mt19937 random(seed);
  std::string content;
  content.reserve(size);
  bool noise = false;
  while (content.size() < size) {
    size_t run = 200000 + random() % 700000;
    if (noise) {
      for (size_t i = 0; i < run; ++i) content += char(random());
    } else {
      content += SampleContent(run, random());
    }
    noise = !noise;
  }
  content.resize(size);
  return content;
}

// What zlib makes of the content in one stream at the default level.
uLong WholeStreamSize(const std::string& content) {
  uLongf size = compressBound(uLong(content.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 6),
            Z_OK);
  return size;
}

class ArchivePack : public ::testing::Test {
 protected:
  ArchivePack() : tempDir(folder.Path()) {}

  // The archive's bytes after adding the source under "entry" with the
  // given worker count.
  std::string Pack(const std::string& source, int32 workers) {
    std::string path = folder / "out.vxarc";
    Archive archive;
    archive.SetWorkerCount(workers);
    EXPECT_TRUE(archive.Create(Ref(U16(path))));
    EXPECT_TRUE(archive.AddFile(Ref(U16(source)), _("entry")));
    EXPECT_TRUE(archive.Close(true));
    return ReadText(path);
  }

  TempFolder folder;
  ScopedTempDir tempDir;
  OutputCapture capture;
};

// Sizes around the piece size and across several pieces, with a boundary
// exactly at the end; one worker and several give the same bytes, and the
// pieces cost next to nothing against one whole stream.
TEST_F(ArchivePack, PiecesJoinIntoOneStream) {
  const uint64 sizes[] = {kPiece, kPiece + 1, 4 * kPiece, 5 * kPiece + 12345};
  for (uint64 size : sizes) {
    SCOPED_TRACE(size);
    std::string content = MixedContent(size, uint32(size));
    std::string source = folder / "source.bin";
    WriteText(source, content);

    std::string bytes = Pack(source, 4);
    EXPECT_EQ(Pack(source, 1), bytes);
    RawArchive raw = ParseRaw(bytes);
    ExpectSoundLayout(bytes, raw);
    ASSERT_EQ(raw.entries.size(), 1u);
    EXPECT_EQ(raw.entries[0].uncompressedSize, size);
    EXPECT_EQ(NotIndependentlyInflated(folder, bytes, raw, {source}), std::vector<size_t>());
    double whole = double(WholeStreamSize(content));
    EXPECT_LT(double(raw.entries[0].compressedSize), whole * 1.01);

    Archive reader;
    ASSERT_TRUE(reader.LoadFile(Ref(U16(folder / "out.vxarc"))));
    Stream_Memory output(Endian::kLittle, _("entry"));
    ASSERT_TRUE(reader.ReadEntryAt(0, output, Archive::BlockCheck::kExactForm)) << capture.Text();
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(output.Data()), size_t(output.Tell())) == content);
  }
}

// Reads the file system's sources, but fails every read that reaches past
// failAt bytes, as a disk error or a file cut while being packed would.
class FailingOpener final : public ArchiveSourceOpener {
 public:
  explicit FailingOpener(uint64 failAt) : failAt(failAt) {}

  ArchiveSource* Open(const StringRef& path) override {
    ArchiveSource* real = Archive_FileSourceOpener().Open(path);
    return real ? VX_NEW(Mem::kHeapArchive, Source, real, failAt) : nullptr;
  }

 private:
  class Source final : public ArchiveSource {
   public:
    Source(ArchiveSource* real, uint64 failAt) : real(real), failAt(failAt) {}
    ~Source() override { VX_DELETE(Mem::kHeapArchive, real); }
    uint64 Size() const override { return real->Size(); }
    bool ReadAt(uint64 offset, uint8* buffer, uint64 count) override {
      return offset + count <= failAt && real->ReadAt(offset, buffer, count);
    }

   private:
    ArchiveSource* real;
    uint64 failAt;
  };
  uint64 failAt;
};

// Whether the failing source is deflated into memory or into a scratch
// file, the entry is not added, its scratch file goes, the error names the
// source, and the archive takes further files; an abandoned archive leaves
// nothing under its name.
TEST_F(ArchivePack, SourceFailingMidReadAddsNothing) {
  std::string small = folder / "small.bin";
  WriteText(small, MixedContent(6 * kPiece + 100, 3));
  WriteText(folder / "ok.txt", "fine\n");
  for (const std::string& source : {small, LargeSource()}) {
    SCOPED_TRACE(source);
    FailingOpener opener(3 * kPiece + 10);
    Archive archive;
    archive.SetWorkerCount(2);
    archive.SetSourceOpener(&opener);
    ASSERT_TRUE(archive.Create(Ref(U16(folder / "out.vxarc"))));
    FsTest::OutputCapture::Text().clear();
    EXPECT_FALSE(archive.AddFile(Ref(U16(source)), _("failing.bin")));
    EXPECT_EQ(FsTest::OutputCapture::Text(), "## ERROR: Failed to read '" + source + "'\n");
    EXPECT_EQ(archive.GetEntryCount(), 0);
    EXPECT_TRUE(!std::filesystem::exists(U8(archive.GetScratchPath())) ||
                std::filesystem::is_empty(U8(archive.GetScratchPath())));
    EXPECT_TRUE(archive.AddFile(Ref(U16(folder / "ok.txt")), _("ok.txt")));
    EXPECT_EQ(archive.GetEntryCount(), 1);
    EXPECT_TRUE(archive.Close(false));
    EXPECT_FALSE(Exists(folder / "out.vxarc"));
    EXPECT_FALSE(Exists(folder / "out.vxarc.partial"));
  }
}

// A folder whose one file fails to read: AddFolder says so and fails, and
// the other files still read whole from the archive committed afterwards.
TEST_F(ArchivePack, FolderWithAFailingSourceFails) {
  FsTest::MakeFolder(folder / "tree");
  WriteText(folder / "tree/big.bin", MixedContent(5 * kPiece, 9));
  WriteText(folder / "tree/a.txt", "a\n");
  FailingOpener opener(2 * kPiece);
  Archive archive;
  archive.SetWorkerCount(2);
  archive.SetSourceOpener(&opener);
  ASSERT_TRUE(archive.Create(Ref(U16(folder / "out.vxarc"))));
  EXPECT_FALSE(archive.AddFolder(Ref(U16(folder / "tree")), _("")));
  std::string error = "## ERROR: Failed to read '" + folder / "tree/big.bin" + "'\n";
  EXPECT_NE(FsTest::OutputCapture::Text().find(error), std::string::npos)
      << FsTest::OutputCapture::Text();
  EXPECT_TRUE(archive.Close(true));
  Archive reader;
  ASSERT_TRUE(reader.LoadFile(Ref(U16(folder / "out.vxarc"))));
  EXPECT_EQ(reader.FindEntry(_("big.bin")), -1);
  for (int32 i = 0; i < reader.GetEntryCount(); ++i)
    EXPECT_EQ(ReadEntryBytes(reader, reader.GetEntry(i).name.Data()), "a\n");
}

// An archive written by the older writer (every entry one whole deflate)
// reads as before, passes the strict check, and holds what the new writer
// makes of the same files.
TEST_F(ArchivePack, ArchivesOfTheOlderWriterReadTheSame) {
  const std::string fixtures = VX_TEST_SOURCE_DIR "/Tests/Core/Zips/Fixtures";
  const std::string sources = fixtures + "/whole_stream_sources";
  Archive old;
  ASSERT_TRUE(old.LoadFile(Ref(U16(fixtures + "/whole_stream_writer.vxarc"))));
  ASSERT_EQ(old.GetEntryCount(), 3);

  Archive archive;
  ASSERT_TRUE(archive.Create(Ref(U16(folder / "new.vxarc"))));
  ASSERT_TRUE(archive.AddFolder(Ref(U16(sources)), _("")));
  ASSERT_TRUE(archive.Close(true));
  Archive fresh;
  ASSERT_TRUE(fresh.LoadFile(Ref(U16(folder / "new.vxarc"))));
  ASSERT_EQ(fresh.GetEntryCount(), 3);

  for (const char* name : {"notes.txt", "empty.bin", "sub/Dir_Name.bin"}) {
    SCOPED_TRACE(name);
    std::string expected = ReadText(sources + "/" + name);
    EXPECT_EQ(ReadEntryBytes(old, name), expected);
    EXPECT_EQ(ReadEntryBytes(fresh, name), expected);
    Stream_Memory output(Endian::kLittle, _("entry"));
    EXPECT_TRUE(old.ReadEntryAt(old.FindEntry(Ref(U16(name))), output, Archive::BlockCheck::kExactForm));
  }
  EXPECT_EQ(std::string(old.GetEntry(old.FindEntry(_("empty.bin"))).name.Data()), "empty.bin");
  EXPECT_EQ(fresh.GetEntry(fresh.FindEntry(_("empty.bin"))).compressedSize, 8u);
}

}  // namespace
