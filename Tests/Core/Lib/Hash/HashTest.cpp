// Digests: RFC 1321 vectors, block-wise updates, and the life cycle of a
// context (finish twice, destruction while running).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Core/Lib/Hash/Hash.h"
#include "Support/DigestText.h"
#include "Support/ExpectFatal.h"

namespace {

std::string Hex(const Hash::Digest& digest) { return TestSupport::DigestHex(digest); }

// Feeds the text in chunks of blockSize, with a shorter last chunk. For example, 80 bytes at 7
// give eleven updates, the last one 3 bytes long. Empty text gives no updates at all. Finish must
// invalidate the handle.
std::string Md5Of(const char* text, uint32 blockSize) {
  Hash::Context context;
  Hash::Begin(context, Hash::kMD5);
  uint32 length = uint32(std::strlen(text));
  for (uint32 done = 0; done < length; done += blockSize) {
    uint32 n = length - done < blockSize ? length - done : blockSize;
    Hash::Update(context, text + done, n);
  }
  Hash::Digest digest;
  Hash::Finish(context, digest);
  EXPECT_FALSE(context.handle.IsValid());
  return Hex(digest);
}

TEST(Hash, Md5KnownVectorsInAnyBlocking) {
  const struct {
    const char* text;
    const char* md5;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.text);
    // 1 << 30 is longer than every text, so there is one update. Chunks of 7 split the input
    // across MD5's 64-byte blocks.
    EXPECT_EQ(Md5Of(v.text, 1 << 30), v.md5);
    EXPECT_EQ(Md5Of(v.text, 7), v.md5);
  }
}

TEST(Hash, EmptyMd5HasSixteenBytes) {
  Hash::Context context;
  Hash::Begin(context, Hash::kMD5);
  Hash::Digest digest;
  Hash::Finish(context, digest);
  EXPECT_EQ(digest.size, 16u);
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Hash, FinishingTwiceOrUpdatingAfterFinishIsInvalidHandle) {
  // The regex matches the source path and the assertion text of the fatal message, with dots and
  // parentheses escaped.
  VX_EXPECT_FATAL(
      {
        Hash::Context context;
        Hash::Begin(context, Hash::kMD5);
        Hash::Digest digest;
        Hash::Finish(context, digest);
        Hash::Finish(context, digest);
      },
      "Hash/MD5\\.cpp.*handle.IsValid\\(\\) Invalid handle");
  VX_EXPECT_FATAL(
      {
        Hash::Context context;
        Hash::Begin(context, Hash::kMD5);
        Hash::Digest digest;
        Hash::Finish(context, digest);
        Hash::Update(context, "x", 1);
      },
      "Hash/MD5\\.cpp.*handle.IsValid\\(\\) Invalid handle");
}

// The context leaves scope after Begin and Update but without Finish, and destruction must not be
// fatal.
TEST(Hash, DestroyingRunningContextFinishesQuietly) {
  Hash::Digest kept;
  {
    Hash::Context context;
    Hash::Begin(context, Hash::kMD5);
    Hash::Update(context, "abc", 3);
  }
  EXPECT_EQ(kept.size, 0u);
  for (uint8 b : kept.bytes) ASSERT_EQ(b, 0);
}

TEST(Hash, UnknownMethodAtDestructionIsFatal) {
  // The only step left after the method is changed is destruction, so the fatal must come from
  // there.
  VX_EXPECT_FATAL(
      {
        Hash::Context context;
        Hash::Begin(context, Hash::kMD5);
        context.method = Hash::Method(5);
      },
      "Unknown Hash::Method");
}

TEST(Hash, ShaSlotDigestsWithSha256) {
  Hash::Context context;
  Hash::Begin(context, Hash::kSHA);
  Hash::Update(context, "abc", 3);
  Hash::Digest digest;
  Hash::Finish(context, digest);
  // The kSHA method is expected to produce a 32-byte SHA-256 digest.
  EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
