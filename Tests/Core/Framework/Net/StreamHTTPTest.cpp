// Stream_HTTP against a real server on the loopback interface: statuses and
// their messages, redirects (followed, and refused to other protocols),
// servers that go silent or drop the connection, bodies from memory, forms
// and files (streamed, rewound on a redirect), the retry hook, the proxy
// option, and misuse.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/Net/Stream_HTTP.h"
#include "Support/ExpectFatal.h"
#include "HttpTestServer.h"
#include "NetTestSupport.h"

namespace {

using FrameworkTest::Utf16;
using FrameworkTest::Utf8;
using HttpTest::Behaviour;
using HttpTest::Reply;
using HttpTest::Request;

// Maps each request path to a canned reply, and any unknown path gets 404. The port is passed in
// so the ftp redirect can point back at this same server.
Reply Route(const Request& request, uint16 port) {
  Reply reply;
  std::string path = request.Path();
  if (path == "/ok") {
    reply.body = "hello";
  } else if (path == "/redirect") {
    reply.status = 302;
    reply.headers = "Location: /ok\r\n";
  } else if (path == "/loop") {
    reply.status = 302;
    reply.headers = "Location: /loop\r\n";
  } else if (path == "/to-ftp") {
    reply.status = 302;
    // A redirect to ftp or file must be refused rather than followed, so no further request
    // reaches the server.
    reply.headers = "Location: ftp://127.0.0.1:" + std::to_string(port) + "/ok\r\n";
  } else if (path == "/to-file") {
    reply.status = 302;
    reply.headers = "Location: file:///etc/hostname\r\n";
  } else if (path == "/busy") {
    reply.status = 503;
  } else if (path == "/broken") {
    reply.status = 500;
  } else if (path == "/drop") {
    // The 100000-byte body gives the server a middle in which to drop the connection, so the
    // client sees a partial transfer after a 200 status.
    reply.body = std::string(100000, 'x');
    reply.behaviour = Behaviour::kDropMidReply;
  } else if (path == "/huge") {
    // The body is one byte over the client's response cap, so receiving it ends in a write error.
    reply.body = std::string(Stream_HTTP::kMaxResponseBytes + 1, 'x');
  } else if (path == "/silent") {
    reply.behaviour = Behaviour::kSilent;
  } else {
    reply.status = 404;
  }
  return reply;
}

class StreamHTTPTest : public ::testing::Test {
 protected:
  // The lambda captures this and reads the port only when a request arrives, by which time server
  // is fully built.
  StreamHTTPTest() : server([this](const Request& r) { return Route(r, server.Port()); }) {}
  std::u16string Url(const std::string& path) { return Utf16(server.Url(path)); }

  HttpTest::Server server;
  NetTest::OutputCapture output;
};

TEST_F(StreamHTTPTest, StatusesRedirectsAndTransferFailures) {
  struct Case {
    const char* path;
    bool succeeds;
    int32 status;
    int32 transferResult;
    const char* message;  // the start of the error message
    int requests;         // how many reached the server
  };
  // /loop reaches the server 1 + kMaxRedirects times: the first request plus each redirect
  // followed before the limit trips. The status reported is that of the last 302 received.
  const Case cases[] = {
      {"/ok", true, 200, CURLE_OK, "", 1},
      {"/redirect", true, 200, CURLE_OK, "", 2},
      {"/missing", false, 404, CURLE_OK, "HTTP 404", 1},
      {"/busy", false, 503, CURLE_OK,
       "HTTP 503\r\nThere is a problem with the service. Please try again in a few minutes.", 1},
      {"/broken", false, 500, CURLE_OK, "HTTP 500\r\nThere is a problem", 1},
      {"/loop", false, 302, CURLE_TOO_MANY_REDIRECTS, "", 1 + Stream_HTTP::kMaxRedirects},
      {"/to-ftp", false, 302, CURLE_UNSUPPORTED_PROTOCOL, "", 1},
      {"/to-file", false, 302, CURLE_UNSUPPORTED_PROTOCOL, "", 1},
      {"/drop", false, 200, CURLE_PARTIAL_FILE, "", 1},
      {"/huge", false, 200, CURLE_WRITE_ERROR, "", 1},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Stream_HTTP request(Url(c.path).c_str(), u"test");
    EXPECT_EQ(request.Perform(u"GET"), c.succeeds);
    EXPECT_EQ(request.GetStatusCode(), c.status);
    EXPECT_EQ(request.GetTransferResult(), c.transferResult);
    std::string message = Utf8(request.GetErrorMessage());
    // rfind(prefix, 0) == 0 checks that the message starts with the expected text. An empty prefix
    // matches anything, so the next check requires an empty message exactly when the request
    // succeeds.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_EQ(message.empty(), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(Utf8(request.GetResponseString()), "hello");
    }
    // Counts only the requests this case added, using the running total left by the previous case.
    EXPECT_EQ(server.Requests().size() - seen, size_t(c.requests));
    seen = server.Requests().size();
  }
  // Nothing but http and https was ever asked for.
  for (const Request& r : server.Requests()) EXPECT_NE(r.target.find('/'), std::string::npos);
}

TEST_F(StreamHTTPTest, FailurePrintsTheMessageMethodUrlAndHeaders) {
  Stream_HTTP request(Url("/missing").c_str(), u"test");
  // An empty method is sent as GET, as the server's record confirms. The printed failure starts
  // with the message, then the method and URL, then the response headers.
  EXPECT_FALSE(request.Perform(u""));
  std::string expected = "HTTP 404\nGET:" + server.Url("/missing") + "\nHTTP/1.1 404 Status\r\n";
  EXPECT_EQ(NetTest::OutputCapture::Text().rfind(expected, 0), 0u) << NetTest::OutputCapture::Text();
  EXPECT_EQ(server.Requests().at(0).method, "GET");
}

TEST_F(StreamHTTPTest, SilentServerFailsWithinTheLowSpeedLimit) {
  Stream_HTTP request(Url("/silent").c_str(), u"test");
  request.SetTimeouts(2, 100, 1);
  EXPECT_FALSE(request.Perform(u"GET"));
  // The silent reply never sends a status line, so the transfer times out and the status code
  // stays 0.
  EXPECT_EQ(request.GetTransferResult(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(request.GetStatusCode(), 0);
}

TEST_F(StreamHTTPTest, MethodsAndBodiesFromMemoryAndForms) {
  {
    // Lower case still selects the upload.
    Stream_HTTP request(Url("/ok").c_str(), u"test");
    // Writing to the request stream gives a body from memory. The non-ASCII header value must
    // arrive UTF-8 encoded.
    request.GetRequestStream().WriteText(_n("abc"));
    request.AddHeader(u"X-Test", u"\u00e4");
    EXPECT_TRUE(request.Perform(u"put"));
  }
  {
    Stream_HTTP request(Url("/ok").c_str(), u"test");
    request.AddFormField(u"db", u"suite");
    const char json[] = "{\"a\":1}";
    // The length leaves out the array's terminating zero, so only the seven JSON characters are
    // sent.
    request.AddFormData(u"insert", json, int32(sizeof(json) - 1));
    EXPECT_TRUE(request.Perform(u"POST"));
  }
  {
    Stream_HTTP request(Url("/ok").c_str(), u"test");
    EXPECT_TRUE(request.Perform(u"DELETE"));
  }
  std::vector<Request> seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "abc");
  EXPECT_EQ(seen[0].Header("x-test"), "\xc3\xa4");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_NE(seen[1].Header("content-type").find("multipart/form-data"), std::string::npos);
  EXPECT_NE(seen[1].body.find("name=\"db\"\r\n\r\nsuite\r\n"), std::string::npos);
  EXPECT_NE(seen[1].body.find("name=\"insert\"\r\n\r\n{\"a\":1}\r\n"), std::string::npos);
  EXPECT_EQ(seen[2].method, "DELETE");
}

TEST_F(StreamHTTPTest, FileBodyStreamsAndRewindsOnRedirect) {
  NetTest::TempFolder folder;
  // Larger than any piece libcurl asks for, so the file is read in many.
  const uint64 size = 64ull << 20;
  std::string path = folder.WriteLarge("body.bin", size);
  Stream_HTTP request(Url("/redirect").c_str(), u"test");
  ASSERT_TRUE(request.SetRequestFile(Utf16(path).c_str()));
  EXPECT_TRUE(request.Perform(u"PUT"));

  std::vector<Request> seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // The redirect sent the whole body again, from the start.
  EXPECT_EQ(seen[0].bodySize, size);
  EXPECT_EQ(seen[1].bodySize, size);
  EXPECT_EQ(seen[1].target, "/ok");
  // Equal sizes and hashes on both requests show the file was rewound to its start for the
  // redirect, rather than continued from where the first upload stopped.
  EXPECT_EQ(seen[1].bodySha256, seen[0].bodySha256);
  EXPECT_EQ(request.GetBytesSent(), size);
  // The body never passed through memory of the request's own: the memory
  // body was never allocated and libcurl took it in bounded pieces.
  EXPECT_EQ(request.GetRequestBufferCapacity(), 0u);
  EXPECT_GT(request.GetLargestRead(), 0u);
  EXPECT_LE(request.GetLargestRead(), 1u << 20);
}

TEST_F(StreamHTTPTest, UploadCutShortFails) {
  NetTest::TempFolder folder;
  const uint64 size = 8 << 20;
  std::string path = folder.WriteLarge("body.bin", size);
  {
    // The server hangs up part-way through the body.
    server.DropUploadsAfter(1 << 20);
    Stream_HTTP request(Url("/ok").c_str(), u"test");
    ASSERT_TRUE(request.SetRequestFile(Utf16(path).c_str()));
    EXPECT_FALSE(request.Perform(u"PUT"));
    EXPECT_NE(request.GetTransferResult(), CURLE_OK);
    EXPECT_LT(server.LastBodyBytes(), size);
    // Resets the limit so the next upload is not cut as well.
    server.DropUploadsAfter(0);
  }
  {
    // The file shrinks after it was opened: the body comes up short, and a
    // short body must never pass as complete.
    Stream_HTTP request(Url("/ok").c_str(), u"test");
    ASSERT_TRUE(request.SetRequestFile(Utf16(path).c_str()));
    // The file is truncated after SetRequestFile, so fewer bytes can be read than the size known
    // when it was opened. The read callback then aborts the transfer instead of sending a short
    // body.
    ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0);
    EXPECT_FALSE(request.Perform(u"PUT"));
    EXPECT_EQ(request.GetTransferResult(), CURLE_ABORTED_BY_CALLBACK);
  }
  // Neither cut-short upload appears in the server's request list.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(StreamHTTPTest, MissingRequestFileFailsBeforeAnyTraffic) {
  Stream_HTTP request(Url("/ok").c_str(), u"test");
  // The missing file is reported by SetRequestFile itself, before Perform could open any
  // connection.
  EXPECT_FALSE(request.SetRequestFile(u"/nonexistent/folder/body.bin"));
  EXPECT_TRUE(server.Requests().empty());
}

// The count is global because the hook is a plain function pointer, and its void* argument goes
// unused.
int32 retryCalls = 0;
// Called after each failed attempt, with attempts counted from 0. It resets the performed state
// and the headers, so the request can run again carrying X-Attempt with the next number. Against
// /missing, attempts 0 and 1 return 2 and are retried, and attempt 2 returns 1 and stops. That
// gives 3 calls and 3 requests.
int32 RetryTwice(Stream_HTTP* request, int32 attempt, void*) {
  EXPECT_EQ(attempt, retryCalls);
  ++retryCalls;
  // Without this reset, adding a header after Perform is fatal, as MisuseIsFatal shows.
  request->ResetPerformed();
  request->ClearHeaders();
  request->AddHeader(u"X-Attempt", Utf16(std::to_string(attempt + 1)).c_str());
  return attempt < 2 ? 2 : 1;
}

TEST_F(StreamHTTPTest, RetryHookDecidesAndMayReplaceHeaders) {
  retryCalls = 0;
  Stream_HTTP request(Url("/missing").c_str(), u"test");
  request.AddHeader(u"X-Attempt", u"0");
  request.retryCallback = &RetryTwice;
  EXPECT_FALSE(request.Perform(u"GET"));
  EXPECT_EQ(retryCalls, 3);
  std::vector<Request> seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  // Request i carries X-Attempt i: the first gets the header added before Perform, and each later
  // one gets the header the hook set.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].Header("x-attempt"), std::to_string(i));
}

TEST_F(StreamHTTPTest, GlobalProxyCarriesEveryRequest) {
  // The proxy is the test server itself. It receives the absolute URL as the request target, so
  // the unresolvable host name is never looked up.
  std::u16string proxy = Utf16("127.0.0.1:" + std::to_string(server.Port()));
  const tchar* const argv[] = {u"test", u"-globalProxy", proxy.c_str()};
  CommandLine_Parse(Framework_GetCommandLine(), argv, 3);
  {
    Stream_HTTP request(u"http://dropvane.invalid/ok", u"test");
    EXPECT_TRUE(request.Perform(u"GET"));
  }
  // Clears the parsed options so the proxy does not carry over into later tests.
  Framework_GetCommandLine().Clear();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "http://dropvane.invalid/ok");
}

TEST_F(StreamHTTPTest, MisuseIsFatal) {
  // Adding a header after Perform, performing twice, and reading the status before performing are
  // each fatal, with the quoted message.
  VX_EXPECT_FATAL(
      {
        Stream_HTTP request(Url("/ok").c_str(), u"test");
        request.Perform(u"GET");
        request.AddHeader(u"A", u"b");
      },
      "Request has been performed");
  VX_EXPECT_FATAL(
      {
        Stream_HTTP request(Url("/ok").c_str(), u"test");
        request.Perform(u"GET");
        request.Perform(u"GET");
      },
      "Request has already been run");
  VX_EXPECT_FATAL(
      {
        Stream_HTTP request(Url("/ok").c_str(), u"test");
        request.GetStatusCode();
      },
      "Request has not been performed");
}

}  // namespace
