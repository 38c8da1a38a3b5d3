// The byte stream over an open file.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/Stream_FileOnDisk.h"
#include "Support/ExpectFatal.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

class Stream_FileOnDiskTest : public ::testing::Test {
 protected:
  TempFolder temp;
  Settings settings{"-basePath", temp.Path()};
};

TEST_F(Stream_FileOnDiskTest, RoundTrip) {
  File* file = FS_Core::OpenFileWrite(_("stream.bin"));
  ASSERT_NE(file, nullptr);
  {
    // The stream takes its mode from the file, which is write here because the file was opened
    // with OpenFileWrite.
    Stream_FileOnDisk stream(file, Endian::kLittle);
    EXPECT_EQ(stream.GetMode(), StreamMode::kWrite);
    EXPECT_TRUE(stream.IsValid());
    // A zero-length write returns 0.
    EXPECT_EQ(stream.Write("", 0), 0u);
    uint32 value = 0x11223344;
    EXPECT_TRUE(stream.WriteValue(value));
    EXPECT_EQ(stream.Write("abcdef", 6), 6u);
    // 4 bytes of value plus 6 bytes of text gives a position of 10.
    EXPECT_EQ(stream.Tell(), 10);
    // Overwrite inside what was written, then go back to the end.
    EXPECT_TRUE(stream.Seek(4, SeekOrigin::kBegin));
    // Overwrites the 'a' at offset 4. Seeking back to the end shows the size is still 10, so
    // nothing was appended.
    EXPECT_EQ(stream.Write("X", 1), 1u);
    EXPECT_TRUE(stream.Seek(0, SeekOrigin::kEnd));
    EXPECT_EQ(stream.Tell(), 10);
    stream.Flush();
  }
  FS_Core::CloseFile(file);
  EXPECT_EQ(ReadText(temp / "stream.bin"), std::string("\x44\x33\x22\x11Xbcdef", 10));

  file = FS_Core::OpenFileRead(_("stream.bin"));
  ASSERT_NE(file, nullptr);
  {
    Stream_FileOnDisk stream(file, Endian::kLittle);
    EXPECT_EQ(stream.GetMode(), StreamMode::kRead);
    uint32 value = 0;
    EXPECT_TRUE(stream.ReadValue(value));
    EXPECT_EQ(value, 0x11223344u);
    // Seeking -2 from the end reaches 8, and reading 2 bytes moves to 10. Seeking -3 from the
    // current position then gives 7.
    EXPECT_TRUE(stream.Seek(-2, SeekOrigin::kEnd));
    char tail[2];
    EXPECT_EQ(stream.Read(tail, 2), 2u);
    EXPECT_EQ(std::string(tail, 2), "ef");
    EXPECT_TRUE(stream.Seek(-3, SeekOrigin::kCurrent));
    EXPECT_EQ(stream.Tell(), 7);
    EXPECT_TRUE(stream.Seek(0, SeekOrigin::kBegin));
    EXPECT_EQ(stream.Tell(), 0);
    // Reading past the end gives what there is.
    char all[32];
    EXPECT_EQ(stream.Read(all, sizeof(all)), 10u);
    OutputCapture capture;
    // A negative absolute position fails and is reported with the requested offset and origin.
    EXPECT_FALSE(stream.Seek(-100, SeekOrigin::kBegin));
    EXPECT_NE(OutputCapture::Text().find("SetFilePointerEx(-100, 2)"), std::string::npos);
  }
  FS_Core::CloseFile(file);
}

TEST_F(Stream_FileOnDiskTest, NameIsCutTo127CodeUnits) {
  std::string name(140, 'n');
  File* file = FS_Core::OpenFileWrite(U16(name).c_str());
  ASSERT_NE(file, nullptr);
  {
    Stream_FileOnDisk stream(file, Endian::kLittle);
    std::string full = temp / name;
    // The stream's name is the full path cut to its first 127 code units, out of the 140-character
    // name plus the folder prefix.
    EXPECT_EQ(std::string(U8(stream.GetName())), full.substr(0, 127));
  }
  FS_Core::CloseFile(file);
}

TEST_F(Stream_FileOnDiskTest, FailedWriteGoesToTheFilesReporter) {
  File* file = FS_Core::OpenFileWrite(_("full.bin"));
  ASSERT_NE(file, nullptr);
  // Swap in a descriptor that refuses writes: the device that is always full.
  Platform::FileHandle full;
  ASSERT_FALSE(Platform::OpenFile("/dev/full", Platform::FileOpenMode::kWrite, full).Failed());
  Platform::CloseFile(file->platform.file);
  file->platform.file = full;
  {
    OutputCapture capture;
    Stream_FileOnDisk stream(file, Endian::kLittle);
    // The failed write returns 0 and is reported under the file's own path with the byte count,
    // not under the device's name.
    EXPECT_EQ(stream.Write("abc", 3), 0u);
    EXPECT_NE(OutputCapture::Text().find("WriteFile(" + (temp / "full.bin") + ", 3 bytes)"),
              std::string::npos)
        << OutputCapture::Text();
  }
  FS_Core::CloseFile(file);
}

TEST_F(Stream_FileOnDiskTest, MisuseIsFatal) {
  WriteText(temp / "r.bin", "r");
  File* file = FS_Core::OpenFileRead(_("r.bin"));
  ASSERT_NE(file, nullptr);
  {
    Stream_FileOnDisk stream(file, Endian::kLittle);
    // An origin value outside the named ones is fatal. So is writing through a read stream, and
    // File itself enforces the same mode checks in both directions.
    VX_EXPECT_FATAL(stream.Seek(0, SeekOrigin(3)), "Unhandled type");
    VX_EXPECT_FATAL(stream.Write("x", 1), "Not in write mode");
  }
  VX_EXPECT_FATAL(file->Write("x", 1), "Not in write mode");
  FS_Core::CloseFile(file);
  File* out = FS_Core::OpenFileWrite(_("w.bin"));
  char c;
  VX_EXPECT_FATAL(out->Read(&c, 1), "Not in read mode");
  FS_Core::CloseFile(out);
}

}  // namespace
