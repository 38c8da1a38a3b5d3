#pragma once
// What the machine is: processor, operating system, graphics adapters, memory,
// computer and user name. Every source is read under a root folder, "/" for
// the running system, so a prepared tree can stand in for a machine. Texts are
// UTF-8.
//
// The processor, graphics and operating-system facts come as rows of typed
// values per device class, the shape system-management interfaces use: one
// row per processor package, per graphics adapter, one for the system.
#include "Core/Platform/PlatformError.h"

namespace Platform {

constexpr const char* kSystemRoot = "/";

// Numbered like the Windows variant types, so that a type number printed in a
// report means the same thing on every platform.
enum class QueryValueType : uint16 {
  kNull = 1,
  kInt16 = 2,
  kInt32 = 3,
  kText = 8,
  kBool = 11,
  kInt8 = 16,
  kUInt8 = 17,
  kUInt16 = 18,
  kUInt32 = 19,
  kInt64 = 20,
  kUInt64 = 21,
  kInt = 22,
  kUInt = 23
};

constexpr size_t kQueryTextCapacity = 256;

struct QueryValue {
  QueryValueType type = QueryValueType::kNull;
  int64 signedValue = 0;     // kInt8, kInt16, kInt32, kInt, kInt64
  uint64 unsignedValue = 0;  // kUInt8, kUInt16, kUInt32, kUInt, kUInt64
  bool boolValue = false;    // kBool
  char text[kQueryTextCapacity] = {};  // kText, zero-terminated

  // Copies text, cut at the capacity (never inside a UTF-8 sequence).
  void SetText(const char* value) {
    size_t n = 0;
    while (value[n] && n < kQueryTextCapacity - 1) ++n;
    // Continuation bytes look like 10xxxxxx: back off to a sequence start.
    if (value[n])
      while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    for (size_t i = 0; i < n; ++i) text[i] = value[i];
    text[n] = 0;
    type = QueryValueType::kText;
  }
  void SetUnsigned(QueryValueType unsignedType, uint64 value) {
    type = unsignedType;
    unsignedValue = value;
  }
};

constexpr int32 kQueryRowCapacity = 8;

// One object of a class: named values. Names are matched without regard to
// ASCII letter case, as the management interfaces do.
struct QueryRow {
  const char* names[kQueryRowCapacity] = {};
  QueryValue values[kQueryRowCapacity];
  int32 count = 0;

  // The named value, or null when the object has no such property.
  const QueryValue* Get(const char* name) const {
    for (int32 i = 0; i < count; ++i)
      if (SameName(names[i], name)) return &values[i];
    return nullptr;
  }
  // A new null value under `name` (a string literal); null when the row is full.
  QueryValue* Add(const char* name) {
    if (count == kQueryRowCapacity) return nullptr;
    names[count] = name;
    return &values[count++];
  }

 private:
  static bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
      char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
      char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
      if (x != y) return false;
      if (!x) return true;
    }
  }
};

typedef void (*QueryRowHandler)(const QueryRow& row, void* context);

// Hands every object of a class to `handler`, in order. The classes answered
// are "Win32_Processor" (Architecture, Caption), "Win32_VideoController"
// (AdapterRAM, Caption, DriverVersion) and "Win32_OperatingSystem" (Version,
// Caption, OSLanguage). A class with no objects (no graphics adapter) is a
// success without rows; an unknown class or an unreadable source fails.
Error QuerySystemClass(const char* className, QueryRowHandler handler, void* context,
                       const char* root = kSystemRoot);

// The machine's network name, whole however long it is (UTF-8).
Error ComputerName(char* buffer, size_t size, const char* root = kSystemRoot);
// The name of the user the process runs as.
Error UserName(char* buffer, size_t size, const char* root = kSystemRoot);
// Installed physical memory, and the size of the address space the process may
// use (its address-space limit, else the whole user address space).
Error MemorySize(uint64& physicalBytes, uint64& virtualBytes, const char* root = kSystemRoot);
// Processor cores (distinct package and core pairs) and the logical processors
// on them (the online processors).
Error ProcessorCounts(uint64& cores, uint64& logical, const char* root = kSystemRoot);

}  // namespace Platform
