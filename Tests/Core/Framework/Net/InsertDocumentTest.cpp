// InsertDocument against the reference gateway: what arrives, what the
// caller sees of a refusal or an unreachable gateway, and silence when no
// gateway is set. Also how the gateway setting becomes the insert address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Framework/Net/GatewayAddress.h"
#include "Core/Framework/Net/InsertDocument.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "GatewayDocuments.h"
#include "LoopbackListener.h"
#include "NetTestSupport.h"
#include "Support/GatewayProcess.h"

namespace {

using FrameworkTest::ScratchFolder;
using NetTest::OutputCapture;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;
using GatewayTest::Keys;
using GatewayTest::Stored;
using TestSupport::GatewayProcess;

std::string Text(const JsonDocument& document, const char* key) {
  JsonValue* value = document.Get(String(NarrowStringRef(key)));
  return value && value->IsString() ? Utf8(value->GetString()) : std::string("<missing>");
}

// A port on which nothing listens: the system handed it out a moment ago.
uint16 ClosedPort() {
  LoopbackListener listener;
  return listener.Port();
}

class InsertDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GatewayProcess::Available()) GTEST_SKIP() << "python3 or the gateway script is missing";
  }
  void TearDown() override { Gateway_Use(StringRef()); }

  void Use(const std::string& baseUrl) {
    std::u16string url = Utf16(baseUrl);
    Gateway_Use(StringRef(url.data(), int32(url.size())));
  }

  ScratchFolder folder;
};

TEST_F(InsertDocumentTest, EveryValueTypeArrivesAsWrittenInItsCollection) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  Use(gateway.BaseUrl());

  JsonDocument nested;
  nested.SetInt(_("depth"), 2);
  JsonValue element;
  element.SetDocument(nested);
  JsonDocument document;
  document.Set(_("text"), _("quote \" backslash \\ line\n \u00e9 \u20ac \U0001F600"));
  document.SetInt(_("big"), -9007199254740993LL);
  document.SetFloat(_("real"), 2.5);
  document.SetBool(_("flag"), true);
  document.SetNull(_("nothing"));
  document.SetDateTime(_("when"), 1700000000123LL);
  document.Set(_("nested"), nested);
  document.Set(_("list"), &element, &element + 1);

  JsonDocument result;
  {
    OutputCapture output;
    InsertDocument(document, StringRef(), _("suite"), _("probe_values"), &result);
    EXPECT_EQ(OutputCapture::Text(), "");
  }
  ASSERT_NE(result.Get(_("ok")), nullptr) << Utf8(result.ToString(JsonWriteOptions::Compact()));
  EXPECT_EQ(result.Get(_("ok"))->GetInt(), 1);

  std::vector<JsonDocument> stored = Stored(gateway, "probe_values");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Keys(stored[0]), (std::vector<std::string>{"text", "big", "real", "flag", "nothing",
                                                        "when", "nested", "list"}));
  EXPECT_EQ(Text(stored[0], "text"),
            "quote \" backslash \\ line\n \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
  EXPECT_EQ(stored[0].Get(_("big"))->GetInt(), -9007199254740993LL);
  EXPECT_EQ(stored[0].Get(_("real"))->GetFloat(), 2.5);
  EXPECT_TRUE(stored[0].Get(_("flag"))->GetBool());
  EXPECT_TRUE(stored[0].Get(_("nothing"))->IsNull());
  // The shell's new Date(ms) is kept as a date, not as a number.
  JsonDocument when = stored[0].Get(_("when"))->GetDocument();
  EXPECT_EQ(Text(when.Get(_("$date"))->GetDocument(), "$numberLong"), "1700000000123");
  EXPECT_EQ(stored[0].Get(_("nested"))->GetDocument().Get(_("depth"))->GetInt(), 2);
  EXPECT_EQ((*stored[0].Get(_("list")))[0].GetDocument().Get(_("depth"))->GetInt(), 2);
}

TEST_F(InsertDocumentTest, ArrayKeyStoresEachElementOfThatMember) {
  GatewayProcess gateway(folder.Path("gateway"));
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  Use(gateway.BaseUrl());

  Array<JsonValue> rows;
  for (int32 i = 1; i <= 3; ++i) {
    JsonDocument row;
    row.SetInt(_("row"), i);
    JsonValue value;
    value.SetDocument(row);
    rows.Add(value);
  }
  JsonDocument document;
  document.Set(_("rows"), rows);
  InsertDocument(document, _("rows"), _("suite"), _("probe_rows"));

  std::vector<JsonDocument> stored = Stored(gateway, "probe_rows");
  ASSERT_EQ(stored.size(), 3u);
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(stored[size_t(i)].Get(_("row"))->GetInt(), i + 1);
}

TEST_F(InsertDocumentTest, GatewaysRefusalIsPrintedWithOrWithoutResult) {
  GatewayProcess gateway(folder.Path("gateway"), "Probe refusal \u00e9");
  ASSERT_TRUE(gateway.Started()) << gateway.Log();
  Use(gateway.BaseUrl());
  JsonDocument document;
  document.Set(_("message"), _("refused"));

  {
    OutputCapture output;
    InsertDocument(document, StringRef(), _("suite"), _("errors"));
    EXPECT_EQ(OutputCapture::Text(), "## ERROR: Probe refusal \xc3\xa9\n");
  }
  JsonDocument result;
  result.Set(_("stale"), _("cleared first"));
  {
    OutputCapture output;
    InsertDocument(document, StringRef(), _("suite"), _("errors"), &result);
    EXPECT_EQ(OutputCapture::Text(), "## ERROR: Probe refusal \xc3\xa9\n");
  }
  EXPECT_EQ(Keys(result), std::vector<std::string>{"error"});
  EXPECT_EQ(Text(result, "error"), "Probe refusal \xc3\xa9");
  EXPECT_TRUE(Stored(gateway, "errors").empty());
}

TEST_F(InsertDocumentTest, UnreachableGatewayLeavesOnlyTheRequestsErrorAndPrintsIt) {
  Use("http://127.0.0.1:" + std::to_string(ClosedPort()));
  JsonDocument document;
  document.Set(_("message"), _("nobody listens"));
  JsonDocument result;
  OutputCapture output;
  InsertDocument(document, StringRef(), _("suite"), _("errors"), &result);

  ASSERT_EQ(Keys(result), std::vector<std::string>{"error"});
  std::string error = Text(result, "error");
  EXPECT_FALSE(error.empty());
  // The request's own diagnostic lines, then the error line.
  EXPECT_NE(OutputCapture::Text().find("POST:http://127.0.0.1:"), std::string::npos)
      << OutputCapture::Text();
  EXPECT_NE(OutputCapture::Text().find("## ERROR: " + error + "\n"), std::string::npos)
      << OutputCapture::Text();
}

TEST_F(InsertDocumentTest, WithoutGatewayNothingIsSentOrPrinted) {
  Gateway_Use(StringRef());
  EXPECT_FALSE(Gateway_IsConfigured());
  JsonDocument document;
  document.Set(_("message"), _("kept here"));
  JsonDocument result;
  result.Set(_("stale"), _("cleared"));
  OutputCapture output;
  InsertDocument(document, StringRef(), _("suite"), _("errors"), &result);
  EXPECT_EQ(OutputCapture::Text(), "");
  EXPECT_TRUE(result.IsEmpty());
}

TEST(GatewayAddress, SettingBecomesTheInsertAddress) {
  struct Case {
    const char* setting;
    const char* url;  // empty: refused
  } cases[] = {
      {"http://127.0.0.1:8030", "http://127.0.0.1:8030/Mongo/Insert"},
      {"db.example", "http://db.example:8030/Mongo/Insert"},
      {"  HTTP://db.example:9000/  ", "HTTP://db.example:9000/Mongo/Insert"},
      {"https://db.example/gateway//", "https://db.example:8030/gateway/Mongo/Insert"},
      {"[::1]", "http://[::1]:8030/Mongo/Insert"},
      {"http://[::1]:9000", "http://[::1]:9000/Mongo/Insert"},
      {"ftp://db.example", ""},
      {"file:///etc/passwd", ""},
      {"http://user:secret@db.example", ""},
      {"http://db.example/?x=1", ""},
      {"http://db.example#part", ""},
      {"http://", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::u16string setting = Utf16(c.setting);
    String url;
    bool made = Gateway_MakeInsertUrl(StringRef(setting.data(), int32(setting.size())), url);
    EXPECT_EQ(made, c.url[0] != 0) << c.setting;
    EXPECT_EQ(Utf8(url), c.url) << c.setting;
  }
}

}  // namespace
