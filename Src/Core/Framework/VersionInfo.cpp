/*
 * Looks up version strings and named data blocks in the resource table registered for the
 * executable. Both lookups walk the table's null-terminated lists and compare without regard to
 * case.
 */
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Resources.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/ErrorCodes.h"

namespace {

// The version strings a program may carry, in the order they are read.
const StringRef kVersionFields[] = {
    _("Comments"),         _("InternalName"),    _("ProductName"),  _("CompanyName"),
    _("LegalCopyright"),   _("ProductVersion"),  _("FileDescription"), _("LegalTrademarks"),
    _("PrivateBuild"),     _("FileVersion"),     _("OriginalFilename"), _("SpecialBuild")};

// Linear scan up to the null key; the first entry whose key matches wins.
const VersionString* FindVersionString(const VersionString* table, const StringRef& key) {
  for (const VersionString* entry = table; entry->key; ++entry)
    if (String::ICompare(StringRef(entry->key), key) == 0) return entry;
  return nullptr;
}

}  // namespace

Dictionary<String, String> Framework_GetVersionInfo() {
  Dictionary<String, String> info;
  const ResourceTable* table = Resources_GetTable();
  // Without a table, a version list or any entry in it, a not-found error is printed and the
  // dictionary comes back empty.
  if (!table || !table->version || !table->version[0].key) {
    Framework_ReportWin32Error(uint32(Platform::kErrorNotFound), "versionInfoSize");
    return info;
  }
  // Only the listed fields are copied. Keys outside the list are ignored, and listed fields the
  // table lacks are left out of the dictionary.
  for (const StringRef& field : kVersionFields) {
    if (const VersionString* found = FindVersionString(table->version, field))
      info.Set(field, String(StringRef(found->value)));
  }
  return info;
}

const void* Framework_LoadResource(const StringRef& name, const StringRef& type, uint32& size) {
  // Zeroed first, so a caller that gets null also reads a size of 0.
  size = 0;
  const ResourceTable* table = Resources_GetTable();
  if (table && table->resources) {
    // Resource names and types match without regard to case.
    for (const ResourceEntry* entry = table->resources; entry->name; ++entry) {
      if (String::ICompare(StringRef(entry->name), name) == 0 &&
          String::ICompare(StringRef(entry->type), type) == 0) {
        size = entry->size;
        // Returns the table's own pointer, not a copy.
        return entry->data;
      }
    }
  }
  // The message names the type before the name.
  Format error(_("Couldn't find resource {0} {1}"));
  error << type << name;
  Output_Error(error);
  return nullptr;
}
