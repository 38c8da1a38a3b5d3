#pragma once
// The file system's own path separator, and the other one that path texts may
// carry and that path operations turn into the native one.
#include "Core/Lib/Types.h"

namespace Platform {

extern const tchar kPathSeparator;
extern const tchar kOtherPathSeparator;

}  // namespace Platform
