#pragma once
// Operations on path texts: joining, testing for a root, taking a path apart.
// Nothing here touches the file system. Results are PathStrings, which never
// allocate and hold at most MaxPath - 1 code units; a longer result is fatal.
//
// Both '\' and '/' are read as separators. Operations that build a path
// write the platform's native separator (Platform::kPathSeparator).
#include "Core/Lib/Text/String.h"

namespace Path {

constexpr int32 MaxPath = 260;

// first and second joined by exactly one separator. A rooted second part is
// fatal ("Cannot combine '{0}' with rooted path '{1}'").
PathString Combine(const StringRef& first, const StringRef& second);
// True when the first or second code unit is '\', '/' or ':'.
bool IsPathRooted(const StringRef& path);
// The text after the last separator; the whole path when there is none.
PathString GetFileName(const StringRef& path);
// The text before the last separator; empty when there is none.
PathString GetDirectory(const StringRef& path);
// The text after the last '.' of the final component, without the '.'.
PathString GetExtension(const StringRef& path);
// The final component without its extension.
PathString GetFileNameWithoutExtension(const StringRef& path);
// path with the extension of its final component replaced; an empty
// extension removes it. extension may be given with or without its '.'.
PathString ChangeExtension(const StringRef& path, const StringRef& extension);
// Whether the path has a non-empty extension equal to extension (given
// without '.') in any case.
bool HasExtension(const StringRef& path, const StringRef& extension);

}  // namespace Path
