#pragma once
// Helpers for the JSON and XML tests: readable text comparisons and capture of
// what the readers report, with the console kept quiet meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Text/Conversions.h"
#include "Support/ExpectFatal.h"

namespace JsonTest {

inline std::string U8(const StringRef& text) {
  ToUtf8 utf8(text);
  return std::string(utf8.Data(), size_t(utf8.Length()));
}
inline String W(const std::string& utf8) {
  return String(NarrowStringRef(utf8.data(), int32(utf8.size())));
}

// Everything this thread prints while it lives, in UTF-8.
class CapturedOutput {
 public:
  CapturedOutput() : savedFlags(Output_GetThreadFlags()) {
    Captured().clear();
    Output_SetThreadFlags(0);
    Output_SetThreadHook(&Collect, 0);
  }
  ~CapturedOutput() {
    Output_SetThreadHook(nullptr, 0);
    Output_SetThreadFlags(savedFlags);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  const std::string& Text() const { return Captured(); }

 private:
  static std::string& Captured() {
    static thread_local std::string text;
    return text;
  }
  static void Collect(const StringRef& text, uint32) { Captured() += U8(text); }
  uint32 savedFlags;
};

inline bool Parse(JsonDocument& document, const std::string& utf8) {
  String text = W(utf8);
  return document.Parse(text);
}
inline bool ParseXml(JsonDocument& document, const std::string& utf8) {
  String text = W(utf8);
  return document.ParseFromXML(text);
}
inline std::string Compact(const JsonDocument& document) {
  return U8(document.ToString(JsonWriteOptions::Compact()));
}
inline std::string Pretty(const JsonDocument& document) {
  return U8(document.ToString(JsonWriteOptions::Pretty()));
}
// The plain text of a string member ("<absent>" / "<not a string>" otherwise).
inline std::string Text(const JsonDocument& document, const StringRef& key) {
  const JsonValue* value = document.Get(key);
  if (!value) return "<absent>";
  if (!value->IsString()) return "<not a string>";
  return U8(value->GetString());
}

}  // namespace JsonTest
