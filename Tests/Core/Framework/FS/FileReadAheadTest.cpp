// The read-ahead hands out a file's bytes in order, piece by piece, whatever
// the piece size; a file that ends before the size it was asked for fails
// instead of passing as complete; a consumer that stops early does not leave
// the reading thread waiting.
#include <string>

#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/FS/FileReadAhead.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = char((i * 131) >> 7);
  return text;
}

class FileReadAheadTest : public ::testing::Test {
 protected:
  File* Open(const std::string& content) {
    WriteText(temp / "input.bin", content);
    File* file = FS_Core::OpenFileRead(U16(temp / "input.bin").c_str());
    EXPECT_NE(file, nullptr);
    return file;
  }
  void TearDown() override {
    if (file) FS_Core::CloseFile(file);
  }

  TempFolder temp;
  Settings settings{{"-basePath", temp.Path()}};
  File* file = nullptr;
};

TEST_F(FileReadAheadTest, HandsOutTheFileInOrder) {
  const std::string content = Pattern(10000);
  struct Case {
    uint64 size;
    uint64 piece;
  } cases[] = {{10000, 1000}, {10000, 3333}, {10000, 10000}, {10000, 65536}, {9999, 4096}, {0, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(c.piece));
    file = Open(content);
    ASSERT_NE(file, nullptr);
    std::string seen;
    {
      FileReadAhead reader(file, c.size, c.piece);
      const uint8* data = nullptr;
      uint64 bytes = 0;
      while (reader.Next(data, bytes)) {
        EXPECT_LE(bytes, c.piece);
        seen.append(reinterpret_cast<const char*>(data), size_t(bytes));
      }
      EXPECT_FALSE(reader.Failed());
      EXPECT_FALSE(reader.Next(data, bytes));
    }
    EXPECT_EQ(seen, content.substr(0, size_t(c.size)));
    FS_Core::CloseFile(file);
    file = nullptr;
  }
}

TEST_F(FileReadAheadTest, FileShorterThanAskedFails) {
  file = Open(Pattern(2500));
  ASSERT_NE(file, nullptr);
  FileReadAhead reader(file, 5000, 1000);
  const uint8* data = nullptr;
  uint64 bytes = 0;
  uint64 total = 0;
  while (reader.Next(data, bytes)) total += bytes;
  EXPECT_TRUE(reader.Failed());
  // Only whole pieces are handed out; the short one is not.
  EXPECT_EQ(total, 2000u);
}

TEST_F(FileReadAheadTest, StoppingEarlyEndsTheReader) {
  file = Open(Pattern(100000));
  ASSERT_NE(file, nullptr);
  for (int taken : {0, 1, 2, 5}) {
    FileReadAhead reader(file, 100000, 1000);
    const uint8* data = nullptr;
    uint64 bytes = 0;
    for (int i = 0; i < taken; ++i) ASSERT_TRUE(reader.Next(data, bytes));
    // The destructor must return with the reader still a piece ahead.
  }
}

}  // namespace
