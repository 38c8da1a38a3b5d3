// The certificate bundle as the reporter carries it: this executable links a
// resource table made from the very archive the build links into S3Dropvane,
// so reading it back here reads what the reporter reads. Damaged bundles are
// put in place of that table for a moment and must give false or empty text,
// never a crash.
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/FS/FsTestSupport.h"
#include "Core/Framework/Net/Certificates.h"
#include "Core/Framework/Resources.h"
#include "Core/Lib/Containers/ByteBuffer.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Zips/Archive.h"
#include "Core/Zips/ResourceBundle.h"
#include "Support/ChildProcess.h"

namespace {

using FsTest::OutputCapture;
using FsTest::ReadText;
using FsTest::TempFolder;
using FsTest::WriteText;

std::string Text(const NarrowString& text) { return std::string(text.Data(), size_t(text.Length())); }

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ResourceBundleTest, CarriesTheInstalledCaBundleByteForByte) {
  const std::string installed = ReadText(VX_CA_BUNDLE);
  ASSERT_GT(installed.size(), 100000u);

  OutputCapture output;
  ResourceBundle bundle;
  ASSERT_TRUE(bundle.Open(_("BUNDLE")));
  EXPECT_EQ(Text(bundle.Read(_("global_cacert.pem"))), installed);
  // Names match without regard to ASCII case.
  EXPECT_EQ(Text(bundle.Read(_("GLOBAL_CACERT.PEM"))), installed);
  // A missing entry is quietly false.
  ByteBuffer buffer;
  EXPECT_FALSE(bundle.ReadBytes(_("other.pem"), buffer));
  EXPECT_EQ(Text(bundle.Read(_("other.pem"))), "");
  EXPECT_EQ(OutputCapture::Text(), "");

  // Every block of the bundle installs.
  NarrowString pem = bundle.Read(_("global_cacert.pem"));
  EXPECT_TRUE(Framework_InstallCertificates(pem));
  EXPECT_EQ(size_t(Framework_GetCertificateCount()), CountOf(installed, "-----BEGIN CERTIFICATE-----"));
  Framework_ReleaseCertificates();
}

TEST(ResourceBundleTest, TheArchiveFileHoldsOneEntryAndIsLinkedIntoTheReporter) {
  const std::string archiveBytes = ReadText(VX_CERTIFICATE_ARCHIVE);
  Archive archive;
  ASSERT_TRUE(archive.LoadFile(_(VX_CERTIFICATE_ARCHIVE)));
  ASSERT_EQ(archive.GetEntryCount(), 1);
  const ArchiveTOCEntry& entry = archive.GetEntry(0);
  EXPECT_EQ(Text(entry.name), "global_cacert.pem");
  EXPECT_EQ(entry.blockOffset, 87u);
  EXPECT_EQ(entry.blockOffset + entry.compressedSize, archiveBytes.size());
  EXPECT_TRUE(archive.GetProperties().IsEmpty());

  Stream_Memory contents(Endian::kLittle, _("contents"));
  ASSERT_TRUE(archive.ReadEntry(_("global_cacert.pem"), contents));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents.Data()), size_t(contents.Tell())),
            ReadText(VX_CA_BUNDLE));

  // The product links the same bytes: they stand whole in its image.
  const std::string reporter = ReadText(VX_TEST_BINARY_DIR "/bin/S3Dropvane");
  EXPECT_NE(reporter.find(archiveBytes), std::string::npos);
}

TEST(ResourceBundleTest, ReporterWithTheBundleInstalledPrintsItsBanner) {
  TempFolder folder;  // the reporter writes its log into the working folder
  TestSupport::ChildOutcome outcome =
      TestSupport::RunChild({VX_TEST_BINARY_DIR "/bin/S3Dropvane"}, folder.Path());
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("S3Dropvane crash reporter\n"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("ERROR"), std::string::npos) << outcome.output;
}

TEST(ResourceBundleTest, ReporterWithoutAUsableBundleEndsWithExitCodeOne) {
  struct Case {
    const char* program;
    const char* error;
  };
  const Case cases[] = {{VX_REPORTER_NO_BUNDLE, "## ERROR: Couldn't find resource BUNDLE BUNDLE\n"},
                        {VX_REPORTER_BAD_BUNDLE, "## ERROR: Missing END CERTIFICATE\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempFolder folder;
    TestSupport::ChildOutcome outcome = TestSupport::RunChild({c.program, "-noLogToDisk"}, folder.Path());
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(c.error), std::string::npos) << outcome.output;
    // No mode ran: not even the banner.
    EXPECT_EQ(outcome.output.find("reporter with"), std::string::npos) << outcome.output;
  }
}

// Puts a table holding one "BUNDLE" resource in place of the linked one.
class ReplacedBundle {
 public:
  explicit ReplacedBundle(const std::string& bytes) : bytes(bytes), saved(Resources_GetTable()) {
    resources[0] = {u"BUNDLE", u"BUNDLE", reinterpret_cast<const unsigned char*>(this->bytes.data()),
                    uint32(this->bytes.size())};
    resources[1] = {nullptr, nullptr, nullptr, 0};
    ResourceTableRegistration replace(&table);
  }
  ~ReplacedBundle() { ResourceTableRegistration restore(saved); }
  ReplacedBundle(const ReplacedBundle&) = delete;
  ReplacedBundle& operator=(const ReplacedBundle&) = delete;

 private:
  std::string bytes;
  const ResourceTable* saved;
  ResourceEntry resources[2];
  VersionString version[1] = {{nullptr, nullptr}};
  ResourceTable table{resources, version};
};

// A small archive made by the writer: a text entry and an empty one.
std::string SmallArchive(const TempFolder& folder) {
  WriteText(folder / "notes.txt", std::string(5000, 'n') + "end of notes\n");
  WriteText(folder / "empty.txt", "");
  Archive archive;
  EXPECT_TRUE(archive.Create(FsTest::U16(folder / "small.vxarc").c_str()));
  EXPECT_TRUE(archive.AddFile(FsTest::U16(folder / "notes.txt").c_str(), _("notes.txt")));
  EXPECT_TRUE(archive.AddFile(FsTest::U16(folder / "empty.txt").c_str(), _("empty.txt")));
  EXPECT_TRUE(archive.Close(true));
  return ReadText(folder / "small.vxarc");
}

TEST(ResourceBundleTest, SoundSmallBundleReadsEveryEntry) {
  TempFolder folder;
  OutputCapture output;
  ReplacedBundle replaced(SmallArchive(folder));
  ResourceBundle bundle;
  ASSERT_TRUE(bundle.Open(_("BUNDLE")));
  EXPECT_EQ(Text(bundle.Read(_("notes.txt"))), ReadText(folder / "notes.txt"));
  ByteBuffer buffer;
  buffer.Append("stale", 5);
  EXPECT_TRUE(bundle.ReadBytes(_("empty.txt"), buffer));
  EXPECT_EQ(buffer.Size(), 0u);

  // Opening a type the executable does not have fails and says so.
  EXPECT_FALSE(bundle.Open(_("NOSUCHTYPE")));
  EXPECT_FALSE(bundle.IsOpen());
  EXPECT_EQ(Text(bundle.Read(_("notes.txt"))), "");
  EXPECT_NE(OutputCapture::Text().find("Couldn't find resource NOSUCHTYPE BUNDLE"), std::string::npos)
      << OutputCapture::Text();
}

TEST(ResourceBundleTest, DamagedBundlesGiveFalseOrEmptyText) {
  TempFolder folder;
  const std::string sound = SmallArchive(folder);
  const size_t blocks = sound.size() - 20;  // inside the first (notes) block
  std::string flippedBlock = sound;
  for (size_t i = blocks; i < blocks + 8; ++i) flippedBlock[i] = char(flippedBlock[i] ^ 0x5a);
  std::string flippedMagic = sound;
  flippedMagic[0] = 'X';
  std::string hugeCount = sound;
  hugeCount[38] = char(0xff);  // the entry count, after "{}"
  hugeCount[41] = char(0x7f);

  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  };
  const Case cases[] = {{"empty resource", "", false},
                        {"header only", sound.substr(0, 20), false},
                        {"cut inside the table", sound.substr(0, 60), false},
                        {"cut inside the blocks", sound.substr(0, sound.size() - 5), false},
                        {"wrong magic", flippedMagic, false},
                        {"absurd entry count", hugeCount, false},
                        {"damaged block", flippedBlock, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputCapture output;
    ReplacedBundle replaced(c.bytes);
    ResourceBundle bundle;
    EXPECT_EQ(bundle.Open(_("BUNDLE")), c.opens);
    EXPECT_EQ(Text(bundle.Read(_("notes.txt"))), "");
    EXPECT_NE(OutputCapture::Text().find("## ERROR: "), std::string::npos);
  }
}

}  // namespace
