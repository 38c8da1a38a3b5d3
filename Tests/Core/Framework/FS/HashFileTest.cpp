// The file digests agree with md5sum and sha256sum on both sides of the
// mapping limit, and for files read in pieces whose size is no multiple of
// the piece.
#include <cstdio>

#include "Support/ChildProcess.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Lib/Hash/Hash.h"
#include "Support/DigestText.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

std::string Hex(const Hash::Digest& digest) { return TestSupport::DigestHex(digest); }

std::string Sum(const char* tool, const std::string& path) {
  TestSupport::ChildOutcome outcome = TestSupport::RunChild({tool, path});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  return outcome.output.substr(0, outcome.output.find(' '));
}
std::string Md5Sum(const std::string& path) { return Sum("/usr/bin/md5sum", path); }

// A file of `size` bytes that differ from piece to piece, so a piece that is
// hashed twice or skipped changes the digest.
void WritePattern(const std::string& path, uint64 size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::vector<unsigned char> block(1 << 20);
  for (uint64 written = 0; written < size;) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = (unsigned char)((written + i) * 131 >> 7);
    size_t n = size_t(std::min<uint64>(block.size(), size - written));
    ASSERT_EQ(std::fwrite(block.data(), 1, n, out), n);
    written += n;
  }
  std::fclose(out);
}

TEST(HashFile, AgreesWithMd5sumAroundTheMappingLimit) {
  TempFolder temp;
  Settings settings({"-basePath", temp.Path()});
  const uint64 kLimit = 64ull * 1024 * 1024;
  struct Case {
    const char* name;
    uint64 size;
  } cases[] = {{"empty.bin", 0},
               {"one.bin", 1},
               {"small.bin", 1000},
               {"limit.bin", kLimit},
               {"above.bin", kLimit + 1},
               {"odd.bin", kLimit + 3 * (1 << 20) + 12345}};
  for (const Case& c : cases) {
    std::string path = temp / c.name;
    WritePattern(path, c.size);
    Hash::Digest digest;
    ASSERT_TRUE(FS_Core::HashFile(U16(c.name).c_str(), digest)) << c.name;
    EXPECT_EQ(digest.size, 16u);
    EXPECT_EQ(Hex(digest), Md5Sum(path)) << c.name;
    Hash::Digest sha;
    ASSERT_TRUE(FS_Core::HashFile(U16(c.name).c_str(), sha, Hash::kSHA)) << c.name;
    EXPECT_EQ(sha.size, 32u);
    EXPECT_EQ(Hex(sha), Sum("/usr/bin/sha256sum", path)) << c.name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(Md5Sum("/dev/null"), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashFile, MissingFileFails) {
  TempFolder temp;
  Settings settings({"-basePath", temp.Path()});
  OutputCapture capture;
  Hash::Digest digest;
  EXPECT_FALSE(FS_Core::HashFile(_("missing.bin"), digest));
  EXPECT_EQ(digest.size, 0u);
}

}  // namespace
