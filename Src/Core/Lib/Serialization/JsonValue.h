#pragma once
// A JSON value: a handle to shared, reference-counted state. Copying a handle
// shares the state (one atomic increment); the state goes when the last handle
// lets go. Besides the JSON types it carries the MongoDB shell types the
// framework exchanges: 64-bit integers and dates in milliseconds since 1970.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

// The numbering is part of the value model: 2 is unused.
enum class JsonValueType : int32 {
  kUnknown = 0,
  kInt = 1,
  kFloat = 3,
  kString = 4,
  kArray = 5,
  kDocument = 6,
  kDateTime = 7,
  kObjectId = 8,
  kNull = 9,
  kBool = 10
};

// "Int", "Float", ...; an unknown type is fatal ("Unknown JsonValueType").
StringRef JsonValueType_Name(JsonValueType type);

class JsonDocument;
struct JsonValueState;

class JsonValue {
 public:
  // Arrays of values (as handed to SetArray) live on the JSON heap.
  static constexpr int32 kArrayHeap = Mem::kHeapDB;

  // A new value is null.
  JsonValue();
  JsonValue(const JsonValue& other);
  JsonValue& operator=(const JsonValue& other);
  ~JsonValue();

  // Setters replace type and payload of the shared state.
  void SetInt(int64 value);
  void SetFloat(double value);
  void SetBool(bool value);
  void SetNull();
  void SetDateTime(int64 millisecondsSince1970);
  // Plain text, stored escaped.
  void SetString(const StringRef& text);
  void SetString(const tchar* text) { SetString(StringRef(text)); }
  void SetString(const String& text) { SetString(text.ToRef()); }
  void SetString(const NarrowStringRef& utf8);
  void SetString(const char* utf8) { SetString(NarrowStringRef(utf8)); }
  // Text that is already escaped (the content of a JSON string literal).
  void SetEscapedString(const StringRef& escaped);
  // Shares the document.
  void SetDocument(const JsonDocument& document);
  // An array sharing each value of [first, last); no arguments: empty.
  void SetArray(const JsonValue* first = nullptr, const JsonValue* last = nullptr);
  void SetArray(const Array<JsonValue>& values) { SetArray(values.begin(), values.end()); }

  JsonValueType GetScalarType() const;
  JsonValueType GetType() const { return GetScalarType(); }
  bool IsString() const;
  bool IsArray() const;
  bool IsNull() const { return GetScalarType() == JsonValueType::kNull; }
  // The type of the first element, kUnknown for an empty array. The value
  // must be an array.
  JsonValueType GetArrayType() const;

  // Payload readers. Numbers, dates and booleans convert between each other;
  // any other type reads as 0.
  int64 GetInt() const;
  double GetFloat() const;
  bool GetBool() const;
  int64 GetDateTime() const;
  // The plain text of a string value (fatal for other types: check IsString).
  String GetString() const;
  // The stored form: the escaped text between double quotes.
  StringRef GetEscapedString() const;
  // The document of a kDocument value; an empty new document otherwise.
  JsonDocument GetDocument() const;

  // Appends to an array. Elements of one array share one type.
  void Append(const JsonValue& value);
  void Append(const JsonDocument& document);
  int32 Count() const;
  const JsonValue& operator[](int32 index) const;
  JsonValue& operator[](int32 index);

  bool SharesStateWith(const JsonValue& other) const { return state == other.state; }

  // Process-wide immutable values, made on first request.
  static const JsonValue& EmptyArray();
  static const JsonValue& EmptyString();
  // The start-up check: no shared value may exist yet.
  static void Init();
  // Releases the shared values; nothing else may still hold them.
  static void Shutdown();

 private:
  bool IsSharedConstant() const;
  void ResetPayload();
  void Release();

  JsonValueState* state;

  static JsonValue* emptyArray;
  static JsonValue* emptyString;
};
