// Advice on how a file is read: dropping it from the page cache really
// leaves none of it resident (what the cold-cache benchmark relies on), the
// sequential hint is accepted, and a closed handle is refused.
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Core/Platform/File.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

// How many pages of the file's first `size` bytes are in the page cache.
size_t ResidentPages(Platform::FileHandle file, size_t size) {
  void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, int(file), 0);
  EXPECT_NE(view, MAP_FAILED);
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((size + page - 1) / page);
  EXPECT_EQ(mincore(view, size, flags.data()), 0);
  munmap(view, size);
  size_t resident = 0;
  for (unsigned char flag : flags) resident += flag & 1;
  return resident;
}

TEST(FileAdvice, DropCachedLeavesNothingResident) {
  TempFolder temp;
  std::string path = temp / "data.bin";
  const size_t size = 4 << 20;
  WriteText(path, std::string(size, 'x'));
  struct statfs info;
  ASSERT_EQ(statfs(path.c_str(), &info), 0);
  // A memory file system keeps its files in the cache: nothing to drop.
  if (info.f_type == 0x01021994 /* tmpfs */) GTEST_SKIP() << "the temporary folder is in memory";

  Platform::FileHandle file;
  ASSERT_FALSE(Platform::OpenFile(path.c_str(), Platform::FileOpenMode::kRead, file).Failed());
  EXPECT_GT(ResidentPages(file, size), 0u);  // just written
  EXPECT_FALSE(Platform::AdviseFileAccess(file, Platform::FileAccessHint::kDropCached).Failed());
  EXPECT_EQ(ResidentPages(file, size), 0u);
  EXPECT_FALSE(Platform::AdviseFileAccess(file, Platform::FileAccessHint::kSequential).Failed());
  std::vector<char> buffer(size);
  size_t done = 0;
  ASSERT_FALSE(Platform::ReadFile(file, buffer.data(), size, done).Failed());
  EXPECT_EQ(done, size);
  EXPECT_GT(ResidentPages(file, size), 0u);
  Platform::CloseFile(file);

  Platform::Error error = Platform::AdviseFileAccess(file, Platform::FileAccessHint::kSequential);
  EXPECT_EQ(error.code, EBADF);
}

}  // namespace
