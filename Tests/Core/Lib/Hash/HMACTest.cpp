// HMAC against the RFC 4231 (SHA-256) and RFC 2202 (SHA-1) test cases.
#include <gtest/gtest.h>

#include <string>

#include "Core/Lib/Hash/HMAC.h"
#include "Support/DigestText.h"

namespace {

// Passes key and data by pointer and length, so repeated or zero bytes count in full. Returns the
// digest as hex.
std::string Hmac(Hmac::Algorithm algorithm, const std::string& key, const std::string& data) {
  Hash::Digest digest;
  Hmac::Compute(algorithm, key.data(), key.size(), data.data(), data.size(), digest);
  return TestSupport::DigestHex(digest);
}

TEST(HMACTest, PublishedTestCases) {
  EXPECT_EQ(Hmac(Hmac::kSHA256, std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // The same inputs are checked under SHA-256 and then SHA-1.
  EXPECT_EQ(Hmac(Hmac::kSHA256, "Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hmac(Hmac::kSHA1, std::string(20, '\x0b'), "Hi There"),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Hmac(Hmac::kSHA1, "Jefe", "what do ya want for nothing?"),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  // A key longer than the block is hashed first.
  EXPECT_EQ(Hmac(Hmac::kSHA256, std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

}  // namespace
