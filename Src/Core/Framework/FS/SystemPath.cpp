#include "Core/Framework/FS/SystemPath.h"

SystemPath::SystemPath(const StringRef& path) {
  text.AppendConverted(path);
  // Both separators are ASCII, so they can be swapped in the UTF-8 bytes.
  const char other = char(Platform::kOtherPathSeparator);
  const char native = char(Platform::kPathSeparator);
  for (int32 i = 0; i < text.Length(); ++i)
    if (text[i] == other) text[i] = native;
}
