// The trusted certificate list against real certificates from the system's CA
// bundle: blocks among comment lines, a block left open, a damaged body, and
// the certificates reaching a TLS context's store.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Framework/Net/Certificates.h"
#include "Core/Framework/Net/NetTestSupport.h"
#include "Core/Framework/Output.h"

namespace {

const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
const std::string kEnd = "-----END CERTIFICATE-----";

// The first `count` PEM blocks of the system bundle, each from BEGIN to END.
std::vector<std::string> SystemCertificates(size_t count) {
  std::ifstream in(kSystemBundle, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::vector<std::string> blocks;
  size_t position = 0;
  while (blocks.size() < count) {
    size_t begin = text.find("-----BEGIN CERTIFICATE-----", position);
    if (begin == std::string::npos) break;
    size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) break;
    blocks.push_back(text.substr(begin, end + kEnd.size() - begin));
    position = end + kEnd.size();
  }
  return blocks;
}

class CertificatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks = SystemCertificates(3);
    ASSERT_EQ(blocks.size(), 3u) << "needs the ca-certificates package";
  }
  void TearDown() override {
    Framework_ReleaseCertificates();
  }

  bool Install(const std::string& text) {
    return Framework_InstallCertificates(NarrowStringRef(text.c_str()));
  }

  std::vector<std::string> blocks;
  NetTest::OutputCapture capture;
  std::string& captured = NetTest::OutputCapture::Text();
};

TEST_F(CertificatesTest, BlocksAmongCommentLinesAreAllInstalled) {
  std::string text = "# Title of the bundle\n\n" + blocks[0] + "\n# Second\n" + blocks[1] +
                     "\nsome trailing words\n" + blocks[2] + "\n\n# end\n";
  EXPECT_TRUE(Install(text));
  EXPECT_EQ(Framework_GetCertificateCount(), 3);
  EXPECT_EQ(captured, "");

  // Every listed certificate reaches the context's store, and applying again
  // to the same context is harmless.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(context, nullptr);
  Framework_ApplyCertificates(context);
  Framework_ApplyCertificates(context);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context))), 3);
  SSL_CTX_free(context);

  // Installing more appends; release empties the list.
  EXPECT_TRUE(Install(blocks[0]));
  EXPECT_EQ(Framework_GetCertificateCount(), 4);
  Framework_ReleaseCertificates();
  EXPECT_EQ(Framework_GetCertificateCount(), 0);
}

TEST_F(CertificatesTest, BeginWithoutEndFailsAfterEarlierBlocks) {
  std::string open = blocks[2].substr(0, blocks[2].size() - kEnd.size());
  EXPECT_FALSE(Install(blocks[0] + "\n" + blocks[1] + "\n" + open));
  EXPECT_EQ(captured, "## ERROR: Missing END CERTIFICATE\n");
  EXPECT_EQ(Framework_GetCertificateCount(), 2);
}

TEST_F(CertificatesTest, DamagedBodiesFailToRead) {
  struct Case {
    const char* what;
    std::string text;
  };
  std::string body = blocks[1];
  std::string garbled = body;
  for (size_t i = 100; i < 140; ++i) garbled[i] = '!';
  std::string truncated = body.substr(0, 200) + "\n" + kEnd;
  std::string encrypted = "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n"
                          "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
                          body.substr(28);
  const Case cases[] = {{"characters outside Base64", garbled},
                        {"body cut short", truncated},
                        {"empty body", "-----BEGIN CERTIFICATE-----\n" + kEnd},
                        {"END before BEGIN's line ends", "-----BEGIN CERTIFICATE-----" + kEnd},
                        {"encrypted header, no prompt", encrypted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    captured.clear();
    EXPECT_FALSE(Install(blocks[0] + "\n" + c.text + "\n" + blocks[2]));
    EXPECT_EQ(captured, "## ERROR: Failed to read certificate\n");
    EXPECT_EQ(Framework_GetCertificateCount(), 1);
    Framework_ReleaseCertificates();
  }
}

TEST_F(CertificatesTest, TextWithoutBlocksInstallsNothing) {
  for (const char* text : {"", "# only a comment\n", "-----END CERTIFICATE-----\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Install(text));
    EXPECT_EQ(Framework_GetCertificateCount(), 0);
  }
  EXPECT_EQ(captured, "");

  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(context, nullptr);
  Framework_ApplyCertificates(context);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context))), 0);
  SSL_CTX_free(context);
}

}  // namespace
