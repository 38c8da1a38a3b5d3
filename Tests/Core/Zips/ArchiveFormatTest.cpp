// The bytes an archive is made of, checked by reading the file directly and
// by inflating its blocks with an independent zlib.
#include "ArchiveTestSupport.h"
#include "Core/Lib/Serialization/JsonDocument.h"

using namespace ArchiveTest;

namespace {

const char kCertificates[] = "/etc/ssl/certs/ca-certificates.crt";

// Writes an archive of (entry name, source path) pairs and returns its bytes.
std::string WriteArchive(const std::string& path,
                         const std::vector<std::pair<std::u16string, std::string>>& files,
                         const char* collection = nullptr) {
  OutputCapture capture;
  Archive archive;
  EXPECT_TRUE(archive.Create(Ref(U16(path))));
  for (const auto& file : files) EXPECT_TRUE(archive.AddFile(Ref(U16(file.second)), Ref(file.first)));
  if (collection) archive.GetProperties().Set(_("collection"), collection);
  EXPECT_TRUE(archive.Close(true));
  return ReadText(path);
}

}  // namespace

TEST(ArchiveFormat, CertificateBundleHasTheDocumentedLayout) {
  std::string certificates = ReadText(kCertificates);
  if (certificates.empty()) GTEST_SKIP() << kCertificates << " is not installed";
  TempFolder folder;
  std::string bytes = WriteArchive(folder / "bundle.vxarc", {{u"global_cacert.pem", kCertificates}});
  RawArchive raw = ParseRaw(bytes);
  ExpectSoundLayout(bytes, raw);

  EXPECT_EQ(raw.totalUncompressedSize, certificates.size());
  EXPECT_EQ(Le32(bytes, 32), 2u);
  EXPECT_EQ(raw.properties, "{}");
  EXPECT_EQ(Le32(bytes, 38), 1u);
  ASSERT_EQ(raw.entries.size(), 1u);
  const RawEntry& entry = raw.entries[0];
  EXPECT_EQ(Le32(bytes, 42), 17u);
  EXPECT_EQ(entry.name, "global_cacert.pem");
  // 32 + 4 + 2 + 4 + (4 + 17 + 24)
  EXPECT_EQ(entry.blockOffset, 87u);
  EXPECT_EQ(entry.uncompressedSize, certificates.size());
  EXPECT_LT(entry.compressedSize, entry.uncompressedSize);
  EXPECT_EQ(bytes.size(), 87 + entry.compressedSize);
  EXPECT_EQ(NotIndependentlyInflated(folder, bytes, raw, {kCertificates}), std::vector<size_t>());
}

TEST(ArchiveFormat, EmptyArchiveIsHeaderAndEmptyTable) {
  TempFolder folder;
  std::string bytes = WriteArchive(folder / "empty.vxarc", {});
  ASSERT_EQ(bytes.size(), 42u);
  RawArchive raw = ParseRaw(bytes);
  ExpectSoundLayout(bytes, raw);
  EXPECT_EQ(raw.properties, "{}");
  EXPECT_TRUE(raw.entries.empty());
}

// Every kind of entry: empty content, a name given with backslashes, non-ASCII
// names, content that spans many work buffers. Each block must be a complete
// zlib stream of exactly the file's bytes.
TEST(ArchiveFormat, EveryBlockIsAnIndependentZlibStream) {
  TempFolder folder;
  WriteText(folder / "empty.txt", "");
  WriteText(folder / "text.txt", "hello, archive\n");
  WriteText(folder / "sample.bin", SampleContent(300 * 1024, 7));
  std::string bytes = WriteArchive(folder / "a.vxarc",
                                   {{u"empty.txt", folder / "empty.txt"},
                                    {u"docs\\notes\\text.txt", folder / "text.txt"},
                                    {u"d\u00e9j\u00e0/\u30d5\u30a1\u30a4\u30eb.bin", folder / "sample.bin"}},
                                   "crashes");
  RawArchive raw = ParseRaw(bytes);
  ExpectSoundLayout(bytes, raw);
  ASSERT_EQ(raw.entries.size(), 3u);

  EXPECT_EQ(raw.entries[0].name, "empty.txt");
  EXPECT_EQ(raw.entries[0].uncompressedSize, 0u);
  EXPECT_EQ(raw.entries[0].compressedSize, 8u);
  EXPECT_EQ(raw.entries[1].name, "docs/notes/text.txt");
  EXPECT_EQ(raw.entries[2].name, "d\xc3\xa9j\xc3\xa0/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.bin");

  EXPECT_EQ(NotIndependentlyInflated(
                folder, bytes, raw, {folder / "empty.txt", folder / "text.txt", folder / "sample.bin"}),
            std::vector<size_t>());

  // The property document is JSON text that reads back as written.
  JsonDocument properties;
  FromUtf8 text{NarrowStringRef(raw.properties.c_str(), int32(raw.properties.size()))};
  ASSERT_TRUE(properties.Parse(text.Data(), text.Length()));
  ASSERT_NE(properties.Get(_("collection")), nullptr);
  EXPECT_EQ(properties.Count(), 1);
}

// The shared routine, both directions over memory: what one writes the other
// reads back field by field, and the sizes do not depend on the offsets.
TEST(ArchiveFormat, TableRoutineReadsBackWhatItWrote) {
  ArchiveHeader header;
  header.totalUncompressedSize = 0x123456789aull;
  JsonDocument properties;
  properties.Set(_("collection"), "tests");
  Array<ArchiveTOCEntry> entries;
  const char* names[] = {"a", "dir/b.txt", ""};
  for (int i = 0; i < 3; ++i) {
    ArchiveTOCEntry* entry = entries.AddSlot();
    entry->name = names[i];
    entry->compressedSize = 10 + uint64(i);
    entry->uncompressedSize = 1000 + uint64(i);
  }

  Stream_Memory unplaced(Endian::kLittle, _("unplaced"));
  ASSERT_TRUE(Archive_TransferTOC(unplaced, header, properties, entries));
  uint64 next = uint64(unplaced.Tell());
  for (ArchiveTOCEntry& entry : entries) {
    entry.blockOffset = next;
    next += entry.compressedSize;
  }
  Stream_Memory placed(Endian::kLittle, _("placed"));
  ASSERT_TRUE(Archive_TransferTOC(placed, header, properties, entries));
  ASSERT_EQ(placed.Tell(), unplaced.Tell());

  // The blocks themselves are not needed to read the table back, but they
  // must lie inside the data.
  std::string bytes(reinterpret_cast<const char*>(placed.Data()), size_t(placed.Tell()));
  bytes.resize(next, 'x');
  Stream_Memory input(_("input"), bytes.data(), bytes.data() + bytes.size());
  ArchiveHeader readHeader;
  JsonDocument readProperties;
  Array<ArchiveTOCEntry> readEntries;
  ASSERT_TRUE(Archive_TransferTOC(input, readHeader, readProperties, readEntries));
  EXPECT_EQ(readHeader.magic, kArchiveMagic);
  EXPECT_EQ(readHeader.version, kArchiveVersion);
  EXPECT_EQ(readHeader.totalUncompressedSize, header.totalUncompressedSize);
  EXPECT_NE(readProperties.Get(_("collection")), nullptr);
  ASSERT_EQ(readEntries.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(readEntries[i].name.Data()), names[i]);
    EXPECT_EQ(readEntries[i].blockOffset, entries[i].blockOffset);
    EXPECT_EQ(readEntries[i].compressedSize, entries[i].compressedSize);
    EXPECT_EQ(readEntries[i].uncompressedSize, entries[i].uncompressedSize);
  }
}
