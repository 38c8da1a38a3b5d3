/*
 * A JsonDocument is a handle to one heap JsonDocumentState, which holds a reference count and a
 * dictionary from each key to a separately allocated JsonValue. Copying or assigning a handle
 * shares that state and adds a reference; the handle that drops the last reference frees every
 * value and then the state. Each typed setter builds a temporary JsonValue and passes it to
 * Set(key, JsonValue). The state is shared, so a change made through one copy shows through all of
 * them.
 */
#include "Core/Lib/Serialization/JsonDocument.h"

#include "Core/Framework/Mem/Refcounted.h"
#include "Core/Lib/Containers/Dictionary.h"

struct JsonDocumentState {
  Mem::RefCount* refCount;
  // Each value handle is a small block of its own, so member pointers handed
  // out by Get stay put while the dictionary grows.
  Dictionary<String, JsonValue*> members;

  JsonDocumentState() : refCount(Mem::NewRefCount(__FILE__, __LINE__)) {}

  // Frees each value block, then empties the dictionary; the state itself is kept.
  void ReleaseMembers() {
    for (auto& entry : members) VX_DELETE(Mem::kHeapDB, entry.value);
    members.Clear();
  }
};

JsonDocument::JsonDocument() : state(VX_NEW(Mem::kHeapDB, JsonDocumentState)) {}

JsonDocument::JsonDocument(const JsonDocument& other) : state(other.state) {
  Mem::AddRef(state->refCount);
}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
  // A handle that already shares this state needs no change, so the reference count is left alone.
  if (other.state == state) return *this;
  Mem::AddRef(other.state->refCount);
  JsonDocumentState* old = state;
  state = other.state;
  // The old state is freed only when this handle held its last reference.
  if (Mem::ReleaseRef(old->refCount, __FILE__, __LINE__)) {
    old->ReleaseMembers();
    VX_DELETE(Mem::kHeapDB, old);
  }
  return *this;
}

JsonDocument::~JsonDocument() {
  if (Mem::ReleaseRef(state->refCount, __FILE__, __LINE__)) {
    state->ReleaseMembers();
    VX_DELETE(Mem::kHeapDB, state);
  }
  state = nullptr;
}

JsonValue* JsonDocument::Get(const StringRef& key) const {
  VX_ASSERT(state != 0, "NULL state");
  auto* entry = state->members.Find(key);
  return entry ? entry->value : nullptr;
}

// An existing key is overwritten inside its own block, so pointers from Get stay valid and the
// member keeps its place.
void JsonDocument::Set(const StringRef& key, const JsonValue& value) {
  VX_ASSERT(state != 0, "NULL state");
  auto* entry = state->members.Find(key);
  if (entry) {
    *entry->value = value;
    return;
  }
  state->members.Set(key, VX_NEW(Mem::kHeapDB, JsonValue, value));
}

void JsonDocument::Set(const StringRef& key, const StringRef& text) {
  JsonValue value;
  value.SetString(text);
  Set(key, value);
}

void JsonDocument::Set(const StringRef& key, const NarrowStringRef& utf8) {
  JsonValue value;
  value.SetString(utf8);
  Set(key, value);
}

void JsonDocument::Set(const StringRef& key, const JsonDocument& document) {
  JsonValue value;
  value.SetDocument(document);
  Set(key, value);
}

void JsonDocument::Set(const StringRef& key, const JsonValue* first, const JsonValue* last) {
  JsonValue value;
  value.SetArray(first, last);
  Set(key, value);
}

// For example, 90 seconds are stored as 90000 milliseconds.
void JsonDocument::SetTime(const StringRef& key, int64 secondsSince1970) {
  SetDateTime(key, secondsSince1970 * 1000);
}

void JsonDocument::SetDateTime(const StringRef& key, int64 millisecondsSince1970) {
  JsonValue value;
  value.SetDateTime(millisecondsSince1970);
  Set(key, value);
}

void JsonDocument::SetInt(const StringRef& key, int64 number) {
  JsonValue value;
  value.SetInt(number);
  Set(key, value);
}

void JsonDocument::SetFloat(const StringRef& key, double number) {
  JsonValue value;
  value.SetFloat(number);
  Set(key, value);
}

void JsonDocument::SetBool(const StringRef& key, bool flag) {
  JsonValue value;
  value.SetBool(flag);
  Set(key, value);
}

void JsonDocument::SetNull(const StringRef& key) { Set(key, JsonValue()); }

bool JsonDocument::Remove(const StringRef& key) {
  auto* entry = state->members.Find(key);
  if (!entry) return false;
  // The value pointer is taken before removal, because the entry may not survive the dictionary's
  // Remove.
  JsonValue* value = entry->value;
  state->members.Remove(key);
  VX_DELETE(Mem::kHeapDB, value);
  return true;
}

void JsonDocument::Clear() { state->ReleaseMembers(); }

int32 JsonDocument::Count() const { return state->members.Count(); }

StringRef JsonDocument::KeyAt(int32 position) const { return state->members.At(position).key; }

// Returns a mutable reference from a const method, because the values live in the shared state and
// not in the handle.
JsonValue& JsonDocument::ValueAt(int32 position) const {
  return *state->members.At(position).value;
}
