#include "Core/Platform/ErrorCodes.h"

#include <cerrno>

namespace Platform {

const int32 kErrorNotFound = ENOENT;

}  // namespace Platform
