#pragma once
// A JSON object: a handle to shared, reference-counted members kept in
// insertion order, so the writer reproduces the order in which they were set.
// Keys match without regard to letter case.
#include "Core/Lib/Serialization/JsonValue.h"
#include "Core/Lib/Serialization/JsonWriter.h"

struct JsonDocumentState;

class JsonDocument {
 public:
  // A new, empty document.
  JsonDocument();
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument& other);
  ~JsonDocument();

  // The member's value, or null when absent. The pointer stays valid until
  // the member is replaced or removed.
  JsonValue* Get(const StringRef& key) const;
  bool Contains(const StringRef& key) const { return Get(key) != nullptr; }

  // Setting an existing key replaces its value and keeps its place; a new key
  // is appended.
  void Set(const StringRef& key, const JsonValue& value);
  void Set(const StringRef& key, const StringRef& text);
  void Set(const StringRef& key, const tchar* text) { Set(key, StringRef(text)); }
  void Set(const StringRef& key, const String& text) { Set(key, text.ToRef()); }
  void Set(const StringRef& key, const NarrowStringRef& utf8);
  void Set(const StringRef& key, const char* utf8) { Set(key, NarrowStringRef(utf8)); }
  void Set(const StringRef& key, const JsonDocument& document);
  void Set(const StringRef& key, const JsonValue* first, const JsonValue* last);
  void Set(const StringRef& key, const Array<JsonValue>& values) {
    Set(key, values.begin(), values.end());
  }
  // A date from seconds since 1970 (stored in milliseconds).
  void SetTime(const StringRef& key, int64 secondsSince1970);
  void SetDateTime(const StringRef& key, int64 millisecondsSince1970);
  void SetInt(const StringRef& key, int64 value);
  void SetFloat(const StringRef& key, double value);
  void SetBool(const StringRef& key, bool value);
  void SetNull(const StringRef& key);

  bool Remove(const StringRef& key);
  // Releases every member.
  void Clear();

  // Members in insertion order.
  int32 Count() const;
  bool IsEmpty() const { return Count() == 0; }
  StringRef KeyAt(int32 position) const;
  JsonValue& ValueAt(int32 position) const;

  bool SharesStateWith(const JsonDocument& other) const { return state == other.state; }

  // Reads one JSON object from UTF-16 text; members are added (an existing
  // key is replaced). Errors are reported with line and column (kSilent:
  // nothing is printed, for text that must not be shown, such as settings
  // that hold secrets); the members read before an error stay.
  enum class Reports : int32 { kPrinted, kSilent };
  bool Parse(const tchar* text, int64 length, Reports reports = Reports::kPrinted);
  bool Parse(const StringRef& text) { return Parse(text.Data(), text.Length()); }
  // Clears the document and reads a UTF-8 file.
  bool ParseFromFile(const StringRef& path, Reports reports = Reports::kPrinted);
  // Replaces the content with the import of XML text: elements become
  // members, repeated elements arrays, element text typed scalars.
  bool ParseFromXML(const tchar* text, int64 length);
  bool ParseFromXML(const StringRef& text) { return ParseFromXML(text.Data(), text.Length()); }

  String ToString(JsonWriteOptions options) const;
  // Writes the document pretty; false when the file cannot be written, which
  // then keeps what it held before.
  bool WriteToFile(const StringRef& path) const;

 private:
  JsonDocumentState* state;
};
