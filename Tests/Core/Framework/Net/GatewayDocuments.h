#pragma once
// Reading back what the reference gateway stored, for the crash-database
// tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Support/GatewayProcess.h"

namespace GatewayTest {

// The member names of a document, in order.
inline std::vector<std::string> Keys(const JsonDocument& document) {
  std::vector<std::string> keys;
  for (int32 i = 0; i < document.Count(); ++i)
    keys.push_back(FrameworkTest::Utf8(document.KeyAt(i)));
  return keys;
}

// The documents the gateway holds in `collection` of "suite".
inline std::vector<JsonDocument> Stored(const TestSupport::GatewayProcess& gateway,
                                        const std::string& collection) {
  std::u16string text = FrameworkTest::Utf16(gateway.Find("suite", collection));
  JsonDocument reply;
  EXPECT_TRUE(reply.Parse(StringRef(text.data(), int32(text.size()))));
  std::vector<JsonDocument> documents;
  JsonValue* list = reply.Get(_("documents"));
  if (!list || !list->IsArray()) {
    ADD_FAILURE() << "no document list: "
                  << FrameworkTest::Utf8(StringRef(text.data(), int32(text.size())));
    return documents;
  }
  for (int32 i = 0; i < list->Count(); ++i) documents.push_back((*list)[i].GetDocument());
  return documents;
}

}  // namespace GatewayTest
