// Whole files mapped read-only.
#include <cstring>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

// Each test gets a fresh temporary folder and the file layer started with -basePath set to it, so
// relative names such as "data.bin" resolve inside that folder.
class FileBufferTest : public ::testing::Test {
 protected:
  TempFolder temp;
  // Declared after temp because members are built in declaration order, so temp.Path() already
  // names the folder; they are destroyed in reverse, so FS_Shutdown runs before the folder is
  // removed.
  Settings settings{"-basePath", temp.Path()};
};

TEST_F(FileBufferTest, MapsTheWholeFile) {
  std::string content(100000, '\0');
  // The bytes cycle through every value and include zeros (i = 0 gives 0), so comparing the full
  // size with memcmp catches a shifted, truncated or zero-filled view.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
  WriteText(temp / "data.bin", content);
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(_("data.bin"));
  ASSERT_NE(buffer, nullptr);
  // The buffer's name is the full path, with the base path joined in front of the relative name.
  EXPECT_EQ(U8(buffer->name), temp / "data.bin");
  ASSERT_EQ(buffer->size, content.size());
  EXPECT_EQ(std::memcmp(buffer->data, content.data(), content.size()), 0);
  FS_Core::CloseFileBuffer(buffer);
}

// Small files are read into memory, larger ones mapped; callers see the same
// bytes either way.
TEST_F(FileBufferTest, SmallFilesAreReadLargeOnesMapped) {
  struct Case {
    uint64 size;
    bool mapped;
  } cases[] = {{1, false}, {FileBuffer::kReadBelowSize - 1, false}, {FileBuffer::kReadBelowSize, true}};
  for (const Case& c : cases) {
    std::string content(size_t(c.size), '\0');
    // Adding c.size changes the pattern from case to case, so stale bytes left by the previous
    // case at the same path would fail the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 + c.size);
    WriteText(temp / "sized.bin", content);
    FileBuffer* buffer = FS_Core::OpenFileBufferRead(_("sized.bin"));
    ASSERT_NE(buffer, nullptr) << c.size;
    // A non-null fileView.data is what marks a mapped buffer; a buffer read into memory leaves it
    // null.
    EXPECT_EQ(buffer->platform.fileView.data != nullptr, c.mapped) << c.size;
    ASSERT_EQ(buffer->size, c.size);
    EXPECT_EQ(std::memcmp(buffer->data, content.data(), content.size()), 0) << c.size;
    FS_Core::CloseFileBuffer(buffer);
  }
}

TEST_F(FileBufferTest, EmptyFileHasNoView) {
  WriteText(temp / "empty.bin", "");
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(_("empty.bin"));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->data, nullptr);
  EXPECT_EQ(buffer->size, 0u);
  // For an empty file, no handle is kept open and no view or data is made.
  EXPECT_EQ(buffer->platform.file, Platform::kInvalidFile);
  FS_Core::CloseFileBuffer(buffer);
}

TEST_F(FileBufferTest, MissingFileIsNullWithoutReport) {
  OutputCapture capture;
  // Unlike FS_Core::OpenFileRead, a missing file here prints nothing; CloseFileBuffer also accepts
  // the null that results.
  EXPECT_EQ(FS_Core::OpenFileBufferRead(_("missing.bin")), nullptr);
  EXPECT_EQ(OutputCapture::Text(), "");
  FS_Core::CloseFileBuffer(nullptr);
}

TEST_F(FileBufferTest, ReadOnlyFilesMapToo) {
  WriteText(temp / "ro.bin", "locked");
  // Mode 0444 still opens, because the mapping only needs read access.
  ASSERT_EQ(chmod((temp / "ro.bin").c_str(), 0444), 0);
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(_("ro.bin"));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data), size_t(buffer->size)), "locked");
  FS_Core::CloseFileBuffer(buffer);
}

}  // namespace
