// Base64: RFC 4648 vectors, round trips over every byte value, and decoding
// of text that is not clean Base64.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Lib/Hash/Base64.h"
#include "Core/Lib/Serialization/Stream_Memory.h"

namespace {

// Decodes into a memory stream and returns the bytes up to its write position. The optional flag
// receives Base64Decode's result, which is true only for clean text.
std::string Decode(const std::string& text, bool* clean = nullptr) {
  Stream_Memory out(Endian::kLittle, _("Decoded"));
  bool result = Base64Decode(text.data(), text.size(), out);
  if (clean) *clean = result;
  return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.Tell()));
}

// Uses the pointer-and-length overload, so zero bytes inside the input are encoded.
std::string Encode(const std::string& bytes) {
  NarrowString text = Base64EncodeToString(bytes.data(), bytes.size());
  return std::string(text.Data(), size_t(text.Length()));
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* encoded;
  } vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // The vectors cover two, one and no padding characters.
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(Encode(v.plain), v.encoded);
    bool clean = false;
    EXPECT_EQ(Decode(v.encoded, &clean), v.plain);
    EXPECT_TRUE(clean);
  }
}

TEST(Base64, EncodesZeroBytesByLengthNotTerminator) {
  NarrowString zeros;
  zeros.Resize(2);
  zeros[0] = 0;
  zeros[1] = 0;
  // Two zero bytes become three characters and one pad. The NarrowString overload must use the
  // length, not stop at the first zero.
  NarrowString text = Base64EncodeToString(zeros);
  EXPECT_STREQ(text.Data(), "AAA=");
  const uint8 md5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                         0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  // The 16-byte array contains a zero byte in the middle, which must not end the input.
  EXPECT_STREQ(Base64EncodeToString(md5, 16).Data(), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  std::string bytes;
  // Truncating to char spreads the values across the byte range.
  for (int32 i = 0; i < 3000; ++i) bytes += char(i * 131 + (i >> 8));
  // The lengths sit on both sides of multiples of 3, so each padding case appears at several
  // sizes.
  for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(255), size_t(256),
                        size_t(257), size_t(767), size_t(768), size_t(769), size_t(3000)}) {
    SCOPED_TRACE(length);
    std::string part = bytes.substr(0, length);
    std::string text = Encode(part);
    // Each started group of 3 bytes gives 4 characters. For example, 257 bytes give (259 / 3) * 4
    // = 344.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(Decode(text), part);
  }
}

TEST(Base64, DecodeSkipsNoiseAndReportsUncleanText) {
  const struct {
    const char* text;
    const char* decoded;
    bool clean;
  } cases[] = {
      {"Zm9v\r\nYmFy", "foobar", true},     // line breaks are skipped
      {" Zm 9v Yg = = ", "foob", true},     // spaces and pads anywhere
      {"Zg", "f", true},                    // two characters without pads: one byte
      {"Zm8", "fo", true},
      {"Z", "", false},                     // one character carries no whole byte
      {"Zm9vY", "foo", false},
      {"Zm9v*Yg==", "foob", false},         // other bytes are skipped, but noted
      {"\xff\x80Zg==", "f", false},
      {"====", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The flag is preset to the opposite of the expected value, so the check proves that Decode
    // wrote it.
    bool clean = !c.clean;
    EXPECT_EQ(Decode(c.text, &clean), c.decoded);
    EXPECT_EQ(clean, c.clean);
  }
}

TEST(Base64, DecodeStopsAtGivenLength) {
  // The length bounds the scan; the rest of the buffer is never read.
  const char text[] = "Zm9vYmFy";
  Stream_Memory out(Endian::kLittle, _("Decoded"));
  // The first 4 of the 8 characters form one group, which gives 3 bytes.
  EXPECT_TRUE(Base64Decode(text, 4, out));
  EXPECT_EQ(out.Tell(), 3);
  EXPECT_EQ(std::memcmp(out.Data(), "foo", 3), 0);
}

TEST(Base64, EncodeAppendsToStream) {
  Stream_Memory out(Endian::kLittle, _("Header"));
  out.WriteText(_n("Content-MD5: "));
  Base64Encode("foo", 3, out);
  // The 13-character prefix plus 4 encoded characters makes 17, so the encoding is appended after
  // the existing text.
  ASSERT_EQ(out.Tell(), 17);
  EXPECT_EQ(std::memcmp(out.Data(), "Content-MD5: Zm9v", 17), 0);
}

}  // namespace
