#pragma once
// Management queries describing the machine. A query names a device class and
// a table of properties; every object of the class hands each property's value
// to the property's destination, where values of several objects accumulate.
#include "Core/Lib/Text/String.h"
#include "Core/Platform/SystemQuery.h"

// One property of a query and where its value goes. Usually one destination
// is set. A property that comes as a number on some machines and as a text on
// others (the processor architecture) has one of each: the value's type picks.
struct WmiProperty {
  StringRef name;                  // the property's name; empty ends a table
  Platform::QueryValue value;      // the value read last
  String* stringValue = nullptr;
  uint64* uint64Value = nullptr;
  bool* boolValue = nullptr;
};

struct WmiQuery {
  StringRef className;             // empty ends a list of queries
  WmiProperty* properties = nullptr;
};

// Stores the property's value: numbers add to the destination (signed types
// sign-extended), texts replace it, flags combine with AND, a null value
// changes nothing. A type without a rule is fatal ("Unknown VARIANT type {0}").
void Wmi_StoreValue(WmiProperty& property);

// Runs "SELECT * FROM {class}" and stores every property of every object
// returned, in table order. `objectCount` receives the number of objects.
// A failed query prints an error line and returns false.
bool Wmi_RunQuery(const WmiQuery& query, int32& objectCount,
                  const char* sourceRoot = Platform::kSystemRoot);
