#include "ToolPaths.h"

#include "Core/Framework/FS/SystemPath.h"
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Platform/Folder.h"
#include "Core/Platform/PathSeparator.h"

namespace {

constexpr size_t kWorkingFolderCapacity = 4096;

bool IsSeparator(tchar ch) {
  return ch == Platform::kPathSeparator || ch == Platform::kOtherPathSeparator;
}

String WorkingFolder() {
  char folder[kWorkingFolderCapacity];
  if (Platform::CurrentFolder(folder, sizeof(folder)).Failed()) return String();
  return FS_TextFromSystem(NarrowStringRef(folder));
}

// Splits an absolute path into its components, resolving "." and "..".
Array<String> Components(const StringRef& absolute) {
  Array<String> parts;
  int32 length = absolute.Length();
  int32 start = 0;
  for (int32 i = 0; i <= length; ++i) {
    if (i < length && !IsSeparator(absolute[i])) continue;
    StringRef part(absolute.Data() + start, i - start);
    start = i + 1;
    if (part.IsEmpty() || String::Compare(part, _(".")) == 0) continue;
    if (String::Compare(part, _("..")) == 0) {
      if (!parts.IsEmpty()) parts.RemoveAt(parts.Count() - 1);
      continue;
    }
    parts.Add(String(part));
  }
  return parts;
}

}  // namespace

String ToolPath_Absolute(const StringRef& path) {
  String result;
  if (!Path::IsPathRooted(path)) {
    result = WorkingFolder();
    // Without a known working folder (it was deleted, say) the path stays
    // relative for the system to resolve; a made-up root would be worse.
    if (!result.IsEmpty()) result.Append(Platform::kPathSeparator);
  }
  // No separators to convert: the path is the system's own, where a
  // backslash is part of a name.
  result.Append(path);
  return result;
}

String ToolPath_StoredFolderName(const StringRef& path) {
  int32 end = path.Length();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  int32 begin = end;
  while (begin > 0 && !IsSeparator(path[begin - 1])) --begin;
  if (String::Compare(StringRef(path.Data() + begin, end - begin), _(".")) == 0) return String();
  Array<String> parts = Components(ToolPath_Absolute(path));
  return parts.IsEmpty() ? String() : parts[parts.Count() - 1];
}

String ToolPath_Normalized(const StringRef& path) {
  Array<String> parts = Components(ToolPath_Absolute(path));
  String result;
  for (const String& part : parts) {
    result.Append(Platform::kPathSeparator);
    result.Append(part);
  }
  if (result.IsEmpty()) result.Append(Platform::kPathSeparator);
  return result;
}
