// S3's error document read into its code, message and the string S3 signed;
// anything else a server may send leaves every member empty.
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/Net/S3ErrorReply.h"
#include "NetTestSupport.h"

namespace {

using FrameworkTest::Utf16;
using FrameworkTest::Utf8;

TEST(S3ErrorReply, ReadsTheErrorDocumentAndNothingElse) {
  struct Case {
    const char* body;
    bool isError;
    const char* code;
    const char* message;
    const char* bytes;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch</Code>"
       "<Message>Check &amp; retry</Message><StringToSignBytes>50 55 54 0a</StringToSignBytes>"
       "<RequestId>1</RequestId></Error>",
       true, "SignatureDoesNotMatch", "Check & retry", "50 55 54 0a"},
      {"<Error><Code>NoSuchBucket</Code></Error>", true, "NoSuchBucket", "", ""},
      // A member that is no text is left out.
      {"<Error><Code><Inner>x</Inner></Code><Message>m</Message></Error>", true, "", "m", ""},
      {"<html><body>502 Bad Gateway</body></html>", false, "", "", ""},
      {"not xml at all", false, "", "", ""},
      {"<Error><Code>Unclosed", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    S3ErrorReply reply;
    reply.code = u"left over";
    std::u16string body = Utf16(c.body);
    EXPECT_EQ(S3ErrorReply_Parse(StringRef(body.c_str(), int32(body.size())), reply), c.isError);
    EXPECT_EQ(Utf8(reply.code), c.code);
    EXPECT_EQ(Utf8(reply.message), c.message);
    EXPECT_EQ(Utf8(reply.stringToSignBytes), c.bytes);
  }
}

}  // namespace
