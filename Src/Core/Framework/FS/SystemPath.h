#pragma once
// Paths and names where the framework meets the system.
//
// Framework path texts may carry either separator ("CrashReports\x.dmp"):
// SystemPath turns both into the native one on the way to the system. Names
// the system gives back are bytes that may hold anything a file name can,
// backslashes and bytes that are no UTF-8 included; they are read in the
// codec's system name form (Utf8.h), where such a backslash is no separator,
// and SystemPath turns that form back into exactly the bytes it came from.
#include "Core/Lib/Text/String.h"
#include "Core/Platform/PathSeparator.h"

class SystemPath {
 public:
  explicit SystemPath(const StringRef& path);
  SystemPath(const SystemPath&) = delete;
  SystemPath& operator=(const SystemPath&) = delete;

  const char* CStr() const { return text.Data(); }

 private:
  ScratchNarrowString text;
};

// A name or path as the system gave it (a listing, the working directory),
// as framework text.
String FS_TextFromSystem(const NarrowStringRef& bytes);
// How such a name is shown in a message: a backslash as itself and a byte
// that is no UTF-8 as "\xE9", so the line stays readable and the name can be
// told from others.
String FS_ShownName(const StringRef& name);

// The error line for a path that was not opened because it is no regular
// file (a FIFO, socket or device).
void FS_ReportNotRegularFile(const StringRef& path);

inline bool FS_IsSeparator(tchar ch) {
  return ch == Platform::kPathSeparator || ch == Platform::kOtherPathSeparator;
}

// Turns every separator of the other kind into the native one, in place.
template <int32 N, int32 G>
void FS_ToNativeSeparators(StringT<tchar, N, G>& path) {
  for (int32 i = 0; i < path.Length(); ++i)
    if (path[i] == Platform::kOtherPathSeparator) path[i] = Platform::kPathSeparator;
}
