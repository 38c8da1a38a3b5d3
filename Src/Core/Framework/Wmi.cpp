/*
 * Runs a system-class query through the platform layer and routes each returned object's
 * properties into the destinations of a WmiProperty table. Wmi_RunQuery hands StoreObject to the
 * platform as a per-object callback, with a QueryRun as its context. StoreObject counts the
 * object, looks up each property by its UTF-8 name, keeps the value in the property and passes it
 * to Wmi_StoreValue. Because numbers add, a number destination holds the sum over all objects only
 * if it starts at zero.
 */
#include "Core/Framework/Wmi.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"

namespace {

using Platform::QueryValueType;

// Context shared between Wmi_RunQuery and the callbacks of one run.
struct QueryRun {
  const WmiQuery* query;
  int32 objectCount;
};

// Adds rather than assigns, so across several objects the destination becomes a sum; a number
// property must have a number destination.
void AddToNumber(WmiProperty& property, uint64 value) {
  uint64* uint64Value = property.uint64Value;
  VX_ASSERT(uint64Value != 0, "");
  *uint64Value += value;
}

void StoreObject(const Platform::QueryRow& row, void* context) {
  QueryRun& run = *static_cast<QueryRun*>(context);
  ++run.objectCount;
  // Walks the table to its empty-named end.
  for (WmiProperty* property = run.query->properties; !property->name.IsEmpty(); ++property) {
    ToUtf8 name(property->name);
    const Platform::QueryValue* value = row.Get(name.Data());
    // A missing property prints "Get Class.Property failed" and is skipped; the rest of the object
    // is still stored.
    if (!value) {
      Format which(_("{0}.{1}"));
      which << run.query->className << property->name;
      Format message(_("Get {0} failed"));
      message << which.ToString();
      Output_Error(message);
      continue;
    }
    property->value = *value;
    Wmi_StoreValue(*property);
  }
}

}  // namespace

void Wmi_StoreValue(WmiProperty& property) {
  const Platform::QueryValue& value = property.value;
  switch (value.type) {
    case QueryValueType::kNull:
      return;
    case QueryValueType::kInt8:
    case QueryValueType::kInt16:
    case QueryValueType::kInt32:
    case QueryValueType::kInt:
    case QueryValueType::kInt64:
      AddToNumber(property, uint64(value.signedValue));
      return;
    case QueryValueType::kUInt8:
    case QueryValueType::kUInt16:
    case QueryValueType::kUInt32:
    case QueryValueType::kUInt:
    case QueryValueType::kUInt64:
      AddToNumber(property, value.unsignedValue);
      return;
    case QueryValueType::kText: {
      String* stringValue = property.stringValue;
      VX_ASSERT(stringValue != 0, "");
      // Replaces the text, so with several objects the last object's text stays.
      stringValue->Assign(String(NarrowStringRef(value.text)).ToRef());
      return;
    }
    case QueryValueType::kBool: {
      bool* boolValue = property.boolValue;
      VX_ASSERT(boolValue != 0, "");
      *boolValue = *boolValue && value.boolValue;
      return;
    }
  }
  // Reached only by a type the switch has no case for.
  Format message(_("Unknown VARIANT type {0}"));
  message << uint32(value.type);
  Framework_FatalError(message);
}

bool Wmi_RunQuery(const WmiQuery& query, int32& objectCount, const char* sourceRoot) {
  objectCount = 0;
  // Used only for the error message; the platform is given the class name itself.
  Format text(_("SELECT * FROM {0}"));
  text << query.className;
  ToUtf8 className(query.className);
  QueryRun run{&query, 0};
  Platform::Error error =
      Platform::QuerySystemClass(className.Data(), &StoreObject, &run, sourceRoot);
  // Copied even when the query failed, so it counts the objects delivered before the failure.
  objectCount = run.objectCount;
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), error.call);
    Format message(_("{0} failed"));
    message << text.ToString();
    Output_Error(message);
    return false;
  }
  return true;
}
