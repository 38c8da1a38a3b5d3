/*
 * Implements JsonValue as a handle to a reference-counted JsonValueState that holds a type tag, a
 * payload union and, for arrays, heap-allocated element handles. Copies share one state, and the
 * setters change that state in place, so every handle sharing it sees the new value. Each setter
 * builds its new payload first, then calls ResetPayload to free the old one. The last Release
 * frees the elements, the string or document and the state itself. Two lazily made constants, an
 * empty array and an empty string, are created and destroyed under one mutex and must not be
 * changed.
 */
#include "Core/Lib/Serialization/JsonValue.h"

#include <cmath>
#include <mutex>

#include "Core/Framework/Mem/Refcounted.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonEscape.h"
#include "Core/Lib/Text/Format.h"

// Holds one value shared by every handle to it. The type field selects which payload member is
// live, and only kString and kDocument own heap memory there. The elements array holds one
// separately allocated handle per element, each sharing the state of the value it was copied from.
struct JsonValueState {
  Mem::RefCount* refCount;
  JsonValueType type = JsonValueType::kNull;
  // Handles of the elements of an array, each a small block of its own.
  Array<JsonValue*, Mem::kHeapDB> elements;
  union {
    int64 integer;
    double real;
    int64 boolean;
    int64 milliseconds;
    String* text;
    JsonDocument* document;
  } payload{};

  JsonValueState() : refCount(Mem::NewRefCount(__FILE__, __LINE__)) {}
  // A relaxed read is enough for the count check that Shutdown makes.
  int32 GetRefCount() const { return refCount->load(std::memory_order_relaxed); }
};

// These stay null until EmptyArray or EmptyString first runs, and become null again after
// Shutdown.
JsonValue* JsonValue::emptyArray = nullptr;
JsonValue* JsonValue::emptyString = nullptr;

namespace {

// A real as an integer, cut towards zero. Converting a double outside the
// 64-bit range is undefined and on this hardware gives INT64_MIN even for huge
// positive values, so the ends saturate and NaN reads as 0.
int64 RealToInt64(double real) {
  if (std::isnan(real)) return 0;
  // 2^63 is exact in a double and the largest double below it fits an int64, so only values at or
  // beyond it saturate; for example 1e19 gives INT64_MAX and -3.7 gives -3.
  if (real >= 9223372036854775808.0) return INT64_MAX;
  if (real <= -9223372036854775808.0) return INT64_MIN;
  return int64(real);
}

std::mutex& SharedValuesLock() {
  // A function-local static is built once, on the first call, even when threads race to make that
  // call.
  static std::mutex lock;
  return lock;
}

}  // namespace

StringRef JsonValueType_Name(JsonValueType type) {
  switch (type) {
    case JsonValueType::kUnknown: return _("Unknown");
    case JsonValueType::kInt: return _("Int");
    case JsonValueType::kFloat: return _("Float");
    case JsonValueType::kString: return _("String");
    case JsonValueType::kArray: return _("Array");
    case JsonValueType::kDocument: return _("Document");
    case JsonValueType::kDateTime: return _("DateTime");
    case JsonValueType::kObjectId: return _("ObjectId");
    case JsonValueType::kNull: return _("Null");
    case JsonValueType::kBool: return _("Bool");
  }
  // Reached for any number outside the listed enumerators, such as 2.
  Framework_FatalError(_("Unknown JsonValueType"));
}

// A fresh state is kNull with a zeroed payload, and this handle is its only holder.
JsonValue::JsonValue() : state(VX_NEW(Mem::kHeapDB, JsonValueState)) {}

JsonValue::JsonValue(const JsonValue& other) : state(other.state) {
  Mem::AddRef(state->refCount);
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // Handles already sharing a state need no count change.
  if (other.state == state) return *this;
  Mem::AddRef(other.state->refCount);
  Release();
  state = other.state;
  return *this;
}

JsonValue::~JsonValue() { Release(); }

void JsonValue::Release() {
  if (!state) return;
  JsonValueState* old = state;
  // Clearing the pointer first makes a second Release on the same handle do nothing.
  state = nullptr;
  if (!Mem::ReleaseRef(old->refCount, __FILE__, __LINE__)) return;
  // The counter is gone with the last reference; the state follows it.
  old->refCount = nullptr;
  // Deleting each element handle drops that handle's reference; an element state that other values
  // still share survives.
  for (JsonValue* element : old->elements) VX_DELETE(Mem::kHeapDB, element);
  old->elements.Clear();
  if (old->type == JsonValueType::kString) VX_DELETE(Mem::kHeapDB, old->payload.text);
  if (old->type == JsonValueType::kDocument) VX_DELETE(Mem::kHeapDB, old->payload.document);
  VX_DELETE(Mem::kHeapDB, old);
}

bool JsonValue::IsSharedConstant() const {
  // States are compared, not handles, so any copy of a shared constant also counts as shared.
  return (emptyArray && state == emptyArray->state) || (emptyString && state == emptyString->state);
}

// Frees whatever the current type owns and leaves the state as kNull with all 8 payload bytes
// zeroed. Every setter calls it, and the asserts here keep the shared constants from being
// changed.
void JsonValue::ResetPayload() {
  VX_ASSERT(state != 0, "NULL state");
  VX_ASSERT(!IsSharedConstant(), "Shared JSON values are immutable");
  for (JsonValue* element : state->elements) VX_DELETE(Mem::kHeapDB, element);
  state->elements.Clear();
  if (state->type == JsonValueType::kString) VX_DELETE(Mem::kHeapDB, state->payload.text);
  if (state->type == JsonValueType::kDocument) VX_DELETE(Mem::kHeapDB, state->payload.document);
  state->payload.integer = 0;
  state->type = JsonValueType::kNull;
}

void JsonValue::SetInt(int64 value) {
  ResetPayload();
  state->type = JsonValueType::kInt;
  state->payload.integer = value;
}

void JsonValue::SetFloat(double value) {
  ResetPayload();
  state->type = JsonValueType::kFloat;
  state->payload.real = value;
}

void JsonValue::SetBool(bool value) {
  ResetPayload();
  state->type = JsonValueType::kBool;
  // The boolean is stored as 1 or 0 in the 64-bit slot; GetInt also reads any nonzero value as 1.
  state->payload.boolean = value ? 1 : 0;
}

void JsonValue::SetNull() { ResetPayload(); }

void JsonValue::SetDateTime(int64 millisecondsSince1970) {
  ResetPayload();
  state->type = JsonValueType::kDateTime;
  state->payload.milliseconds = millisecondsSince1970;
}

void JsonValue::SetString(const StringRef& text) {
  // Build first: text may be this value's own payload.
  String* stored = VX_NEW(Mem::kHeapDB, String);
  stored->Append(_c('"'));
  Json_Escape(text, *stored);
  stored->Append(_c('"'));
  // ResetPayload runs only once the new string is complete, because text may point into the string
  // it frees.
  ResetPayload();
  state->type = JsonValueType::kString;
  state->payload.text = stored;
}

void JsonValue::SetString(const NarrowStringRef& utf8) {
  FromUtf8 converted(utf8);
  SetString(converted.Ref());
}

void JsonValue::SetEscapedString(const StringRef& escaped) {
  String* stored = VX_NEW(Mem::kHeapDB, String);
  stored->Append(_c('"'));
  // Text that is already escaped is normalized instead of escaped again; it is built before the
  // reset for the same reason as in SetString.
  Json_NormalizeEscaped(escaped, *stored);
  stored->Append(_c('"'));
  ResetPayload();
  state->type = JsonValueType::kString;
  state->payload.text = stored;
}

void JsonValue::SetDocument(const JsonDocument& document) {
  // The document object is copied to the heap before the reset, so passing this value's own
  // document still works.
  JsonDocument* shared = VX_NEW(Mem::kHeapDB, JsonDocument, document);
  ResetPayload();
  state->type = JsonValueType::kDocument;
  state->payload.document = shared;
}

void JsonValue::SetArray(const JsonValue* first, const JsonValue* last) {
  VX_ASSERT(last >= first, "Invalid iteration range");
  Array<JsonValue*, Mem::kHeapDB> elements;
  // Called with no arguments, first and last are both null, so the array gets zero elements.
  elements.Preallocate(int32(last - first));
  for (const JsonValue* value = first; value < last; ++value)
    elements.Add(VX_NEW(Mem::kHeapDB, JsonValue, *value));
  ResetPayload();
  state->type = JsonValueType::kArray;
  state->elements = static_cast<Array<JsonValue*, Mem::kHeapDB>&&>(elements);
}

JsonValueType JsonValue::GetScalarType() const {
  VX_ASSERT(state != 0, "NULL state");
  return state->type;
}

bool JsonValue::IsString() const { return GetScalarType() == JsonValueType::kString; }
bool JsonValue::IsArray() const { return GetScalarType() == JsonValueType::kArray; }

JsonValueType JsonValue::GetArrayType() const {
  VX_ASSERT(state->type == JsonValueType::kArray, "Value is not an array");
  if (state->elements.IsEmpty()) return JsonValueType::kUnknown;
  // Only element 0 is checked; Append is what keeps the later elements to the same type.
  return state->elements[0]->GetScalarType();
}

int64 JsonValue::GetInt() const {
  switch (GetScalarType()) {
    case JsonValueType::kInt: return state->payload.integer;
    // A float is cut towards zero, so 2.9 reads as 2 and -2.9 as -2. Strings, arrays, documents
    // and null read as 0.
    case JsonValueType::kFloat: return RealToInt64(state->payload.real);
    case JsonValueType::kBool: return state->payload.boolean != 0 ? 1 : 0;
    case JsonValueType::kDateTime: return state->payload.milliseconds;
    default: return 0;
  }
}

double JsonValue::GetFloat() const {
  // Any other type goes through GetInt, so an integer above 2^53 may round when turned into a
  // double.
  if (GetScalarType() == JsonValueType::kFloat) return state->payload.real;
  return double(GetInt());
}

bool JsonValue::GetBool() const {
  // A float is tested directly, so 0.5 is true, although GetInt would cut it to 0.
  if (GetScalarType() == JsonValueType::kFloat) return state->payload.real != 0.0;
  return GetInt() != 0;
}

int64 JsonValue::GetDateTime() const { return GetInt(); }

StringRef JsonValue::GetEscapedString() const {
  VX_ASSERT(IsString(), "Not a string");
  // The returned view points into the state, so it is only valid while the value keeps this
  // string.
  return state->payload.text->ToRef();
}

String JsonValue::GetString() const {
  VX_ASSERT(IsString(), "Not a string");
  const String& sourceStr = *state->payload.text;
  // This is the index of the closing quote. A stored "ab" (4 code units) gives 3, and the text
  // handed to unescaping starts at index 1 and is 2 long.
  int32 length = sourceStr.Length() - 1;
  VX_ASSERT(length > 0, "Escaped string is corrupted");
  VX_ASSERT(sourceStr[ 0 ] == '\"' && sourceStr[ length ] == '\"', "Escaped string is corrupted");
  String result;
  // A bad escape only warns; the caller gets whatever Json_Unescape produced.
  if (!Json_Unescape(StringRef(sourceStr.Data() + 1, length - 1), result))
    Output_Warning(Format(_("Bad escape sequence in {0}")) << sourceStr);
  return result;
}

JsonDocument JsonValue::GetDocument() const {
  // A document is returned by copy; any other type gives an empty new document.
  if (GetScalarType() == JsonValueType::kDocument) return *state->payload.document;
  return JsonDocument();
}

void JsonValue::Append(const JsonValue& value) {
  VX_ASSERT(state != 0, "NULL state");
  VX_ASSERT(IsArray(), "Must assign to an array type");
  VX_ASSERT(!IsSharedConstant(), "Shared JSON values are immutable");
  const JsonValue* newValue = &value;
  // The first element sets the array's type; an empty array accepts any type.
  VX_ASSERT(GetArrayType() == JsonValueType::kUnknown || GetArrayType() == newValue->GetScalarType(),
            "Cannot append mixed types to an array");
  state->elements.Add(VX_NEW(Mem::kHeapDB, JsonValue, value));
}

void JsonValue::Append(const JsonDocument& document) {
  JsonValue wrapped;
  // The temporary's state outlives it, because the new element handle holds its own reference.
  wrapped.SetDocument(document);
  Append(wrapped);
}

int32 JsonValue::Count() const {
  VX_ASSERT(state != 0, "NULL state");
  // Any value that is not an array has no elements, so it counts 0.
  return state->elements.Count();
}

// The index must lie in [0, Count()); a mutable element is a shared handle, so setters on it
// change every value that shares its state.
const JsonValue& JsonValue::operator[](int32 index) const { return *state->elements[index]; }
JsonValue& JsonValue::operator[](int32 index) { return *state->elements[index]; }

const JsonValue& JsonValue::EmptyArray() {
  std::lock_guard<std::mutex> hold(SharedValuesLock());
  if (!emptyArray) {
    JsonValue* made = VX_NEW(Mem::kHeapTool, JsonValue);
    // The array is built before the pointer is published; if it were published first,
    // IsSharedConstant would make ResetPayload inside SetArray assert.
    made->SetArray();
    emptyArray = made;
  }
  return *emptyArray;
}

const JsonValue& JsonValue::EmptyString() {
  std::lock_guard<std::mutex> hold(SharedValuesLock());
  if (!emptyString) {
    JsonValue* made = VX_NEW(Mem::kHeapTool, JsonValue);
    // The same ordering as in EmptyArray: the string is set before emptyString points to it.
    made->SetString(String::EmptyStr);
    emptyString = made;
  }
  return *emptyString;
}

void JsonValue::Init() {
  std::lock_guard<std::mutex> hold(SharedValuesLock());
  // This must run before anything asks for the empty array.
  VX_ASSERT(emptyArray == 0, "Init called after EmptyArray()");
}

void JsonValue::Shutdown() {
  std::lock_guard<std::mutex> hold(SharedValuesLock());
  if (emptyArray) {
    // A count of 1 means only the static handle still holds the state, so deleting that handle
    // frees it.
    VX_ASSERT(emptyArray->state->GetRefCount() == 1, "Dangling reference left to JsonValue::emptyArray");
    VX_DELETE(Mem::kHeapTool, emptyArray);
    // Clearing the pointer lets a later EmptyArray call build a new constant.
    emptyArray = nullptr;
  }
  if (emptyString) {
    VX_ASSERT(emptyString->state->GetRefCount() == 1, "Dangling reference left to JsonValue::emptyString");
    VX_DELETE(Mem::kHeapTool, emptyString);
    emptyString = nullptr;
  }
}
