#pragma once
// Random (version 4) UUIDs in the usual text form.
#include "Core/Platform/PlatformError.h"

namespace Platform {

// 36 characters, lower-case 8-4-4-4-12, plus the terminator.
constexpr size_t kUuidTextSize = 37;
Error CreateRandomUuid(char (&text)[kUuidTextSize]);

}  // namespace Platform
