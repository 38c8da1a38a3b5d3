// Servers that answer without end: endless header lines, an endless body at
// full speed, a trickle below the low-speed limit and one just above it. Each
// request must end with the error that names the limit it ran into, having
// kept no more than that limit in memory. A watchdog ends the test process
// should a request hang, so a regression shows as a failure, not a stall.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/Net/AWS_Request.h"
#include "Core/Framework/Net/Stream_HTTP.h"
#include "HttpTestServer.h"
#include "NetTestSupport.h"
#include "Support/HangGuard.h"

namespace {

using FrameworkTest::Utf16;
using FrameworkTest::Utf8;
using HttpTest::Behaviour;
using HttpTest::Reply;
using HttpTest::Request;

// Limits small enough for a quick test: the low-speed limit is 100 bytes per
// second over 1 second, the whole reply may take 2 seconds. Each case sets
// only the limit under test, so nothing else can end it first, however
// slowly a loaded machine runs the server.
constexpr int32 kLowSpeedBytes = 100;
constexpr int32 kLowSpeedSeconds = 1;
constexpr int32 kReplySeconds = 2;

Reply Hostile(const Request& request) {
  Reply reply;
  std::string path = request.Path();
  // Uploads name the bucket first (path-style).
  if (path.rfind("/bucket/", 0) == 0) path = path.substr(7);
  if (path == "/endless-headers") {
    reply.behaviour = Behaviour::kEndlessHeaders;
  } else if (path == "/endless-body" || path == "/endless-error") {
    reply.behaviour = Behaviour::kEndlessBody;
    if (path == "/endless-error") reply.status = 403;
  } else if (path == "/slow-trickle") {
    // 8 bytes a quarter second: 32 bytes per second, below the limit.
    reply.behaviour = Behaviour::kTrickle;
    reply.body = std::string(8, 's');
    reply.pauseMS = 250;
  } else if (path == "/steady-trickle") {
    // 200 bytes every 50 ms, for ever: no size cap is reached in time.
    reply.behaviour = Behaviour::kTrickle;
    reply.body = std::string(200, 't');
    reply.pauseMS = 50;
  } else if (path == "/nested-error") {
    // A well-formed start of an error document nested far beyond any parser's
    // depth, never closed.
    reply.status = 403;
    reply.body = "<?xml version=\"1.0\"?><Error><StringToSignBytes>";
    for (int i = 0; i < 200000; ++i) reply.body += "<a>";
  } else {
    reply.status = 404;
  }
  return reply;
}

class HostileServerTest : public ::testing::Test {
 protected:
  HostileServerTest() : server(&Hostile) {}

  HttpTest::Server server;
  NetTest::OutputCapture output;
};

TEST_F(HostileServerTest, RepliesWithoutEndStopAtTheirLimits) {
  struct Case {
    const char* path;
    int32 transferResult;
    int32 lowSpeedBytes;  // 0: no low-speed limit
    int32 replySeconds;   // 0: no reply cap
    const char* message;  // the start of the error message
  };
  const std::string bodyCap = std::to_string(Stream_HTTP::kMaxResponseBytes);
  const std::string headerCap = std::to_string(Stream_HTTP::kMaxResponseHeaderBytes);
  const std::string bodyMessage = "The reply body is larger than " + bodyCap + " bytes";
  const std::string headerMessage = "The reply headers are larger than " + headerCap + " bytes";
  const std::string timeMessage = "The reply took longer than " + std::to_string(kReplySeconds) + " seconds";
  const Case cases[] = {
      {"/endless-body", CURLE_WRITE_ERROR, 0, 0, bodyMessage.c_str()},
      {"/endless-headers", CURLE_WRITE_ERROR, 0, 0, headerMessage.c_str()},
      {"/slow-trickle", CURLE_OPERATION_TIMEDOUT, kLowSpeedBytes, 0, ""},
      {"/steady-trickle", CURLE_ABORTED_BY_CALLBACK, 0, kReplySeconds, timeMessage.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TestSupport::HangGuard guard(std::string("GET ") + c.path);
    Stream_HTTP request(Utf16(server.Url(c.path)).c_str(), u"hostile");
    request.SetTimeouts(5, c.lowSpeedBytes, kLowSpeedSeconds);
    request.SetReplyTimeout(c.replySeconds);
    EXPECT_FALSE(request.Perform(u"GET"));
    EXPECT_EQ(request.GetTransferResult(), c.transferResult);
    std::string message = Utf8(request.GetErrorMessage());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    // What was kept stayed within the caps (a growing buffer at most
    // doubles, and may hold up to twice what it holds).
    EXPECT_LE(request.GetResponseBufferCapacity(), 4 * Stream_HTTP::kMaxResponseBytes);
    EXPECT_LE(request.GetResponseHeaderCapacity(), 2 * Stream_HTTP::kMaxResponseHeaderBytes);
    EXPECT_LE(request.GetResponseHeaders().Length(), int32(Stream_HTTP::kMaxResponseHeaderBytes));
    // The body kept is what arrived below the cap; libcurl hands it over in
    // pieces of at most CURL_MAX_WRITE_SIZE.
    uint64 kept = Utf8(request.GetResponseString()).size();
    EXPECT_LE(kept, Stream_HTTP::kMaxResponseBytes);
    if (c.message == bodyMessage.c_str()) {
      EXPECT_GT(kept, Stream_HTTP::kMaxResponseBytes - CURL_MAX_WRITE_SIZE);
    }
    // The diagnostic lines name the failure like any other.
    EXPECT_NE(NetTest::OutputCapture::Text().find(message), std::string::npos);
  }
}

S3Settings LocalSettings(uint16 port) {
  S3Settings settings;
  settings.accessKeyId = u"AKIAIOSFODNN7EXAMPLE";
  settings.secretAccessKey = u"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  settings.region = u"eu-central-1";
  settings.endpointUrl = Utf16("http://127.0.0.1:" + std::to_string(port)).c_str();
  settings.addressing = S3Addressing::kPathStyle;
  return settings;
}

TEST_F(HostileServerTest, HostileErrorRepliesToAnUploadEndIt) {
  NetTest::TempFolder folder;
  std::string file = folder.Write("report.vxarc", "archive bytes");
  {
    // A 403 whose body never ends is cut at the cap and not retried: a reply
    // cut short says nothing about the signature.
    TestSupport::HangGuard guard("PUT with an endless 403 body");
    AWS_Request request(u"endless-error", u"bucket", LocalSettings(server.Port()));
    EXPECT_FALSE(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"));
    EXPECT_EQ(request.GetHttp().GetTransferResult(), CURLE_WRITE_ERROR);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(NetTest::OutputCapture::Text().find("Amazon: "), std::string::npos);
  }
  {
    // An error document nested without end is refused by the XML reader and
    // the upload is retried like any unreadable reply, then given up.
    TestSupport::HangGuard guard("PUT with a deeply nested 403 body");
    size_t before = server.Requests().size();
    AWS_Request request(u"nested-error", u"bucket", LocalSettings(server.Port()));
    EXPECT_FALSE(request.PutFile(Utf16(file).c_str(), u"application/octet-stream"));
    EXPECT_EQ(request.GetHttp().GetStatusCode(), 403);
    EXPECT_EQ(server.Requests().size() - before, size_t(1 + AWS_Request::kMaxRetries));
    EXPECT_EQ(NetTest::CountOf(NetTest::OutputCapture::Text(), "Amazon: \n"),
              size_t(AWS_Request::kMaxRetries));
  }
}

}  // namespace
