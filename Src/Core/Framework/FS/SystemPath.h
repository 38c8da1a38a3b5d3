#pragma once
// A path as the system takes it: UTF-8, with every separator the native one.
// The framework's path texts may carry either separator ("CrashReports\x.dmp");
// this is where they meet the system.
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

inline bool FS_IsSeparator(tchar ch) {
  return ch == Platform::kPathSeparator || ch == Platform::kOtherPathSeparator;
}

// Turns every separator of the other kind into the native one, in place.
template <int32 N, int32 G>
void FS_ToNativeSeparators(StringT<tchar, N, G>& path) {
  for (int32 i = 0; i < path.Length(); ++i)
    if (path[i] == Platform::kOtherPathSeparator) path[i] = Platform::kPathSeparator;
}
