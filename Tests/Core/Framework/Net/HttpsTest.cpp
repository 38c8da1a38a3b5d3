// HTTPS against a loopback server whose certificate comes from a CA made for
// this test: refused (a verification error) until the CA's PEM file is
// installed beside the built-in certificates, accepted afterwards, by plain
// requests and signed uploads alike.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>

#include "Core/Framework/Net/AWS_Request.h"
#include "Core/Framework/Net/Certificates.h"
#include "Core/Framework/Net/Stream_HTTP.h"
#include "HttpTestServer.h"
#include "NetTestSupport.h"
#include "Support/ChildProcess.h"

namespace {

using FrameworkTest::Utf16;

const char kKeyId[] = "AKIAIOSFODNN7EXAMPLE";
const char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

bool RunOpenssl(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  TestSupport::ChildOutcome outcome = TestSupport::RunChild(argv, folder);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  return outcome.exitCode == 0;
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& dir = folder.Path();
    std::string extensions = folder.Write(
        "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    ASSERT_TRUE(RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj",
                            "/CN=Dropvane Test CA"},
                           dir));
    ASSERT_TRUE(RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                           dir));
    ASSERT_TRUE(RunOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "1", "-extfile", extensions},
                           dir));
    context = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(context, (dir + "/server.pem").c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM), 1);
  }
  void TearDown() override {
    Framework_ReleaseCertificates();
    SSL_CTX_free(context);
  }

  NetTest::TempFolder folder;
  NetTest::OutputCapture output;
  SSL_CTX* context = nullptr;
};

TEST_F(HttpsTest, TrustedOnlyOnceTheCaFileIsInstalled) {
  HttpTest::Server server(HttpTest::S3Check(kKeyId, kSecret), context);
  std::string body = folder.Write("report.vxarc", "report");
  S3Settings settings;
  settings.accessKeyId = Utf16(kKeyId).c_str();
  settings.secretAccessKey = Utf16(kSecret).c_str();
  settings.region = u"us-east-1";
  settings.endpointUrl = Utf16("https://127.0.0.1:" + std::to_string(server.Port())).c_str();
  settings.addressing = S3Addressing::kPathStyle;
  {
    AWS_Request request(u"report.vxarc", u"bucket", settings);
    EXPECT_FALSE(request.PutFile(Utf16(body).c_str(), u"application/octet-stream"));
    EXPECT_EQ(request.GetHttp().GetTransferResult(), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(server.Requests().empty());
  }

  ASSERT_TRUE(Framework_InstallCertificateFile(Utf16(folder.Path() + "/ca.pem").c_str()));
  EXPECT_EQ(Framework_GetCertificateCount(), 1);
  {
    Stream_HTTP request(Utf16(server.Url("/")).c_str(), u"test");
    request.Perform(u"GET");
    // Through TLS; the server refuses the unsigned GET.
    EXPECT_EQ(request.GetTransferResult(), CURLE_OK);
    EXPECT_EQ(request.GetStatusCode(), 403);
  }
  for (S3Signature signature : {S3Signature::kV4, S3Signature::kV2}) {
    settings.signature = signature;
    AWS_Request request(u"report.vxarc", u"bucket", settings);
    EXPECT_TRUE(request.PutFile(Utf16(body).c_str(), u"application/octet-stream"));
  }
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[2].target, "/bucket/report.vxarc");
  EXPECT_EQ(server.Requests()[2].body, "report");
}

S3Settings TlsSettings(uint16 port) {
  S3Settings settings;
  settings.accessKeyId = Utf16(kKeyId).c_str();
  settings.secretAccessKey = Utf16(kSecret).c_str();
  settings.region = u"us-east-1";
  settings.endpointUrl = Utf16("https://127.0.0.1:" + std::to_string(port)).c_str();
  settings.addressing = S3Addressing::kPathStyle;
  return settings;
}

TEST_F(HttpsTest, UnsignedBodyCountsOnlyWhenTheETagIsItsMd5) {
  // Over TLS version 4 sends the body unsigned, hashed while it goes out: an
  // upload counts once S3's ETag is the MD5 of the bytes sent, or when S3's
  // encryption makes the ETag no MD5 at all.
  ASSERT_TRUE(Framework_InstallCertificateFile(Utf16(folder.Path() + "/ca.pem").c_str()));
  const std::string md5OfOtherBytes = "\"0cc175b9c0f1b6a831c399e269772661\"\r\n";  // of "a"
  struct Case {
    const char* name;
    std::string replyHeaders;  // instead of S3Check's own ETag; empty: keep it
    uint64 size;
    bool redirectFirst;  // a 307 makes libcurl rewind the body and send it again
    bool accepted;
  } cases[] = {
      {"ETag matches", "", 3 * (1 << 20) + 7, false, true},
      {"empty body", "", 0, false, true},
      {"rewound by a redirect", "", 3 * (1 << 20) + 7, true, true},
      {"stored bytes differ", "ETag: " + md5OfOtherBytes, 1000, false, false},
      {"no ETag", "x-amz-request-id: TEST\r\n", 1000, false, false},
      {"SSE-KMS", "ETag: " + md5OfOtherBytes + "x-amz-server-side-encryption: aws:kms\r\n", 1000, false, true},
      {"SSE-C", "ETag: " + md5OfOtherBytes + "x-amz-server-side-encryption-customer-algorithm: AES256\r\n", 1000,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetTest::OutputCapture::Text().clear();
    int seen = 0;
    HttpTest::S3Check check(kKeyId, kSecret);
    HttpTest::Server server(
        [&](const HttpTest::Request& request) {
          if (c.redirectFirst && seen++ == 0) {
            HttpTest::Reply moved;
            moved.status = 307;
            moved.headers = "Location: " + request.target + "\r\n";
            return moved;
          }
          HttpTest::Reply reply = check(request);
          if (reply.status == 200 && !c.replyHeaders.empty()) reply.headers = c.replyHeaders;
          return reply;
        },
        context);
    std::string body = folder.WriteLarge("report.vxarc", c.size);
    AWS_Request request(u"report.vxarc", u"bucket", TlsSettings(server.Port()));
    EXPECT_EQ(request.PutFile(Utf16(body).c_str(), u"application/octet-stream"), c.accepted);
    std::vector<HttpTest::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), c.redirectFirst ? 2u : 1u);
    EXPECT_EQ(requests.back().Header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(requests.back().bodySize, c.size);
    std::string text = NetTest::OutputCapture::Text();
    EXPECT_EQ(text.find("## ERROR: The stored object report.vxarc is not what was sent") != std::string::npos,
              !c.accepted)
        << text;
  }
}

TEST_F(HttpsTest, UnreadableCaFileIsAnError) {
  EXPECT_FALSE(Framework_InstallCertificateFile(Utf16(folder.Path() + "/none.pem").c_str()));
  std::string text = NetTest::OutputCapture::Text();
  EXPECT_NE(text.find("## ERROR: Cannot read the certificate file"), std::string::npos) << text;
  std::string broken = folder.Write("broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n");
  EXPECT_FALSE(Framework_InstallCertificateFile(Utf16(broken).c_str()));
  EXPECT_EQ(Framework_GetCertificateCount(), 0);
}

}  // namespace
