#include "EntryNames.h"

const char* EntryName_Refusal(const NarrowStringRef& name) {
  int32 length = name.Length();
  if (length == 0) return "the name is empty";
  if (name[0] == '/') return "it is an absolute path";
  // A drive letter ("C:...") roots a path on Windows.
  if (length >= 2 && name[1] == ':') return "it starts with a drive";
  int32 start = 0;
  for (int32 i = 0; i <= length; ++i) {
    if (i < length) {
      char ch = name[i];
      if (ch == 0) return "it contains a NUL character";
      // The writer stores '/' only; a backslash is a separator on Windows.
      if (ch == '\\') return "it contains a backslash";
      if (ch != '/') continue;
    }
    int32 componentLength = i - start;
    const char* component = name.Data() + start;
    if (componentLength == 0) return "it has an empty path component";
    if (componentLength == 1 && component[0] == '.') return "it has a '.' component";
    if (componentLength == 2 && component[0] == '.' && component[1] == '.')
      return "it has a '..' component";
    start = i + 1;
  }
  return nullptr;
}
