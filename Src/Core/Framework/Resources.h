#pragma once
// Resources linked into an executable at build time (see cmake/Resources.cmake):
// named, typed byte blocks and the version strings.
#include "Core/Lib/Types.h"

struct ResourceEntry {
  const tchar* name;
  const tchar* type;
  const unsigned char* data;
  uint32 size;
};

struct VersionString {
  const tchar* key;
  const tchar* value;
};

struct ResourceTable {
  const ResourceEntry* resources;  // ends with a null name
  const VersionString* version;    // ends with a null key
};

// The generated file of each executable registers its table at static
// initialisation; an executable without one has no resources.
struct ResourceTableRegistration {
  explicit ResourceTableRegistration(const ResourceTable* table);
};
const ResourceTable* Resources_GetTable();
