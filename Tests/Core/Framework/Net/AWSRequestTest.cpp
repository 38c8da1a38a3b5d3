// AWS_Request against a loopback server that checks signatures the way S3
// does: both signature versions accepted, with and without a session token,
// keys that need escaping; a wrong secret refused and retried five times,
// each time freshly dated and signed; other failures not retried; and the
// URL each kind of settings leads to. No secret ever reaches the output.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/Framework/Net/AWS_Request.h"
#include "HttpTestServer.h"
#include "NetTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/MemEventCapture.h"

namespace {

using FrameworkTest::Utf16;
using FrameworkTest::Utf8;
using HttpTest::Reply;
using HttpTest::Request;

const char kKeyId[] = "AKIAIOSFODNN7EXAMPLE";
const char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const char kToken[] = "SessionTokenThatMustNeverBePrinted";

// A clock that moves one second per reading, so every signature has a date
// of its own without the test waiting for the wall clock.
int64 tick = 0;
int64 TickingClock() { return 1369353600 + tick++; }

S3Settings LocalSettings(uint16 port, S3Signature signature, const char* secret, const char* token) {
  S3Settings settings;
  settings.accessKeyId = Utf16(kKeyId).c_str();
  settings.secretAccessKey = Utf16(secret).c_str();
  settings.sessionToken = Utf16(token).c_str();
  settings.region = u"eu-central-1";
  settings.endpointUrl = Utf16("http://127.0.0.1:" + std::to_string(port)).c_str();
  settings.bucket = u"crash-bucket";
  settings.addressing = S3Addressing::kPathStyle;
  settings.signature = signature;
  return settings;
}

class AWSRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { tick = 0; }

  std::string Output() const { return NetTest::OutputCapture::Text(); }
  void ExpectNoSecretPrinted() {
    EXPECT_EQ(Output().find(kSecret), std::string::npos);
    EXPECT_EQ(Output().find(kToken), std::string::npos);
    std::string hexToken = Utf8(String(NarrowStringRef(AwsSigning::SpacedHexBytes(kToken).Data())));
    EXPECT_EQ(Output().find(hexToken), std::string::npos);
  }

  NetTest::OutputCapture output;
  NetTest::TempFolder folder;
};

TEST_F(AWSRequestTest, SignedUploadsAreAccepted) {
  HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret));
  std::string file = folder.Write("report.vxarc", std::string("archive bytes\0\x01\x02", 16));
  std::string empty = folder.Write("empty.vxarc", "");
  struct Case {
    const char* name;
    S3Signature signature;
    const char* token;
    const char16_t* key;
    const std::string* path;
    const char* target;
  };
  const Case cases[] = {
      {"v4", S3Signature::kV4, "", u"Crash_1.vxarc", &file, "/crash-bucket/Crash_1.vxarc"},
      {"v4, token, escaped key", S3Signature::kV4, kToken, u"dir/a#b \u00e4?.vxarc", &file,
       "/crash-bucket/dir/a%23b%20%C3%A4%3F.vxarc"},
      {"v4, empty file", S3Signature::kV4, "", u"e.vxarc", &empty, "/crash-bucket/e.vxarc"},
      {"v2", S3Signature::kV2, "", u"Crash_1.vxarc", &file, "/crash-bucket/Crash_1.vxarc"},
      {"v2, token, escaped key", S3Signature::kV2, kToken, u"dir/a#b \u00e4?.vxarc", &file,
       "/crash-bucket/dir/a%23b%20%C3%A4%3F.vxarc"},
      {"v2, empty file", S3Signature::kV2, "", u"e.vxarc", &empty, "/crash-bucket/e.vxarc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tick = 0;
    size_t before = server.Requests().size();
    S3Settings settings = LocalSettings(server.Port(), c.signature, kSecret, c.token);
    AWS_Request request(c.key, settings.bucket, settings);
    request.SetClock(&TickingClock);
    EXPECT_TRUE(request.PutFile(Utf16(*c.path).c_str(), u"application/octet-stream"));
    std::vector<Request> seen = server.Requests();
    ASSERT_EQ(seen.size(), before + 1);
    const Request& r = seen.back();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.Header("content-type"), "application/octet-stream");
    EXPECT_EQ(r.bodySize, uint64(c.path == &file ? 16 : 0));
    EXPECT_EQ(r.Header("x-amz-security-token"), c.token);
    if (c.signature == S3Signature::kV4) {
      EXPECT_EQ(r.Header("x-amz-content-sha256"), r.bodySha256);
      std::string signedHeaders = HttpTest::S3Check::Field(r.Header("authorization"), "SignedHeaders=", ",");
      EXPECT_EQ(signedHeaders, *c.token ? "content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token"
                                        : "content-type;host;x-amz-content-sha256;x-amz-date");
      EXPECT_NE(r.Header("authorization").find("/eu-central-1/s3/aws4_request"), std::string::npos);
    } else {
      // An empty body has no Content-MD5 at all.
      EXPECT_EQ(r.Has("content-md5"), c.path == &file);
      EXPECT_EQ(r.Header("date"), "Fri, 24 May 2013 00:00:00 +0000");
    }
  }
  ExpectNoSecretPrinted();
}

TEST_F(AWSRequestTest, LargeFileStreamsWithItsHashSigned) {
  // Above the size the file layer maps whole, so the payload hash is read
  // in pieces; the body goes out from the file, never from memory.
  HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret));
  const uint64 size = (64ull << 20) + 1;
  std::string file = folder.WriteLarge("large.vxarc", size);
  S3Settings settings = LocalSettings(server.Port(), S3Signature::kV4, kSecret, "");
  AWS_Request request(u"large.vxarc", settings.bucket, settings);
  EXPECT_TRUE(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].bodySize, size);
  EXPECT_EQ(server.Requests()[0].Header("x-amz-content-sha256"), server.Requests()[0].bodySha256);
  EXPECT_EQ(request.GetHttp().GetRequestBufferCapacity(), 0u);
  EXPECT_LE(request.GetHttp().GetLargestRead(), 1u << 20);
}

using AWSRequestMemory = TestSupport::MemEventLogTest;

TEST_F(AWSRequestMemory, NoAllocationGrowsWithTheFile) {
  // Every block the framework's heaps hand out during a whole upload
  // (hashing, signing, sending) stays small, whatever the file's size.
  HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret));
  NetTest::TempFolder folder;
  const uint64 size = (64ull << 20) + 1;
  std::string file = folder.WriteLarge("large.vxarc", size);
  Drain();
  {
    S3Settings settings = LocalSettings(server.Port(), S3Signature::kV4, kSecret, "");
    AWS_Request request(u"large.vxarc", settings.bucket, settings);
    EXPECT_TRUE(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"));
  }
  uint64 largest = 0;
  std::vector<TestSupport::SeenMemEvent> events = Drain();
  for (const TestSupport::SeenMemEvent& event : events) {
    if (event.type == Mem::kEventAlloc && event.size > largest) largest = event.size;
  }
  EXPECT_FALSE(events.empty());
  EXPECT_LE(largest, uint64(1) << 20);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].bodySize, size);
}

TEST_F(AWSRequestTest, ServerCheckAgreesWithCurlsSigner) {
  // The test server's check against an independent signer: curl's own
  // version-4 implementation is accepted, and refused with a wrong secret.
  // This curl sends no payload hash of its own for an upload; S3 needs one,
  // so the header is given and curl signs it.
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "needs the curl program";
  HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret));
  std::string file = folder.Write("report.vxarc", "curl body");
  for (const char* secret : {kSecret, "wrong"}) {
    TestSupport::ChildOutcome outcome = TestSupport::RunChild(
        {"/usr/bin/curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-T", file, "--aws-sigv4",
         "aws:amz:eu-central-1:s3", "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD", "--user", std::string(kKeyId) + ":" + secret,
         server.Url("/crash-bucket/curl.vxarc")});
    EXPECT_EQ(outcome.output, secret == kSecret ? "200" : "403");
  }
}

TEST_F(AWSRequestTest, WrongSecretIsRetriedFiveTimesFreshlySigned) {
  for (S3Signature signature : {S3Signature::kV2, S3Signature::kV4}) {
    SCOPED_TRACE(signature == S3Signature::kV2 ? "v2" : "v4");
    NetTest::OutputCapture::Text().clear();
    HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret));
    std::string file = folder.Write("report.vxarc", "abc");
    S3Settings settings = LocalSettings(server.Port(), signature, "not-the-secret-at-all-0000000000000000000", kToken);
    AWS_Request request(u"Crash_1.vxarc", settings.bucket, settings);
    request.SetClock(&TickingClock);
    EXPECT_FALSE(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"));
    EXPECT_EQ(request.GetHttp().GetStatusCode(), 403);

    // One attempt and five retries, each with its own date and signature.
    std::vector<Request> seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u + AWS_Request::kMaxRetries);
    std::set<std::string> dates, signatures;
    for (const Request& r : seen) {
      dates.insert(r.Header(signature == S3Signature::kV2 ? "date" : "x-amz-date"));
      signatures.insert(r.Header("authorization"));
    }
    EXPECT_EQ(dates.size(), seen.size());
    EXPECT_EQ(signatures.size(), seen.size());

    // Each retry shows what we signed beside what the server computed: the
    // same bytes, since only the key differs.
    std::string out = Output();
    EXPECT_EQ(NetTest::CountOf(out, "Local : "), size_t(AWS_Request::kMaxRetries));
    EXPECT_EQ(NetTest::CountOf(out, "Amazon: "), size_t(AWS_Request::kMaxRetries));
    size_t local = out.find("Local : ");
    std::string localBytes = out.substr(local + 8, out.find('\n', local) - local - 8);
    size_t amazon = out.find("Amazon: ");
    std::string amazonBytes = out.substr(amazon + 8, out.find('\n', amazon) - amazon - 8);
    // "PUT\n" for version 2, "AWS4" for version 4.
    const char* start = signature == S3Signature::kV2 ? "50 55 54 0a " : "41 57 53 34 ";
    EXPECT_EQ(localBytes.rfind(start, 0), 0u) << localBytes;
    // The token appears in both as a placeholder, never as itself.
    EXPECT_EQ(localBytes, amazonBytes);
    EXPECT_NE(out.find("SignatureDoesNotMatch"), std::string::npos);
    ExpectNoSecretPrinted();
  }
}

TEST_F(AWSRequestTest, OtherFailuresAreNotRetried) {
  struct Case {
    int status;
    const char* body;
  };
  const Case cases[] = {{404, "<Error><Code>NoSuchBucket</Code></Error>"}, {500, ""}, {301, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpTest::Server server([&](const Request&) {
      Reply reply;
      reply.status = c.status;
      reply.body = c.body;
      return reply;
    });
    std::string file = folder.Write("report.vxarc", "abc");
    S3Settings settings = LocalSettings(server.Port(), S3Signature::kV4, kSecret, "");
    AWS_Request request(u"Crash_1.vxarc", settings.bucket, settings);
    // A 301 without a Location is a redirect that cannot be followed: no
    // success either.
    EXPECT_EQ(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"), c.status < 300);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  EXPECT_EQ(NetTest::CountOf(Output(), "Local : "), 0u);
}

TEST_F(AWSRequestTest, BadReplyBodyStillRetriesWithAnEmptyAmazonLine) {
  HttpTest::Server server([](const Request&) {
    Reply reply;
    reply.status = 400;
    reply.body = "not xml at all";
    return reply;
  });
  std::string file = folder.Write("report.vxarc", "abc");
  S3Settings settings = LocalSettings(server.Port(), S3Signature::kV2, kSecret, "");
  AWS_Request request(u"k", settings.bucket, settings);
  request.SetClock(&TickingClock);
  EXPECT_FALSE(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"));
  EXPECT_EQ(server.Requests().size(), 1u + AWS_Request::kMaxRetries);
  EXPECT_EQ(NetTest::CountOf(Output(), "Amazon: \n"), size_t(AWS_Request::kMaxRetries));
}

TEST_F(AWSRequestTest, MissingFileFailsBeforeAnyTraffic) {
  HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret));
  for (S3Signature signature : {S3Signature::kV2, S3Signature::kV4}) {
    S3Settings settings = LocalSettings(server.Port(), signature, kSecret, "");
    AWS_Request request(u"k", settings.bucket, settings);
    EXPECT_FALSE(request.PutFile(Utf16(folder.Path() + "/missing.vxarc").c_str(), u"application/octet-stream"));
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AWSRequestTest, UrlFollowsEndpointAndAddressing) {
  struct Case {
    const char* endpoint;
    S3Addressing addressing;
    const char* url;
  };
  const Case cases[] = {
      {"", S3Addressing::kVirtualHosted, "https://my-bucket.s3.eu-west-1.amazonaws.com/a%20b/c.vxarc"},
      {"", S3Addressing::kPathStyle, "https://s3.eu-west-1.amazonaws.com/my-bucket/a%20b/c.vxarc"},
      {"http://127.0.0.1:4568", S3Addressing::kPathStyle, "http://127.0.0.1:4568/my-bucket/a%20b/c.vxarc"},
      {"HTTP://127.0.0.1:4568/", S3Addressing::kPathStyle, "http://127.0.0.1:4568/my-bucket/a%20b/c.vxarc"},
      {"https://minio.example:9000", S3Addressing::kVirtualHosted,
       "https://my-bucket.minio.example:9000/a%20b/c.vxarc"},
      // Without a scheme the endpoint is reached over https.
      {"minio.example:9000", S3Addressing::kPathStyle, "https://minio.example:9000/my-bucket/a%20b/c.vxarc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    S3Settings settings;
    settings.region = u"eu-west-1";
    settings.endpointUrl = Utf16(c.endpoint).c_str();
    settings.addressing = c.addressing;
    AWS_Request request(u"a b/c.vxarc", u"my-bucket", settings);
    EXPECT_EQ(Utf8(request.GetUrl()), c.url);
  }
}

}  // namespace
