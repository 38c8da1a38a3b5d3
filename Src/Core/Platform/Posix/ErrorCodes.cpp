#include "Core/Platform/ErrorCodes.h"

#include <cerrno>

namespace Platform {

const int32 kErrorNotFound = ENOENT;
// Linux has no "wrong file type" code; "Operation not supported" says it best.
const int32 kErrorNotRegularFile = ENOTSUP;

}  // namespace Platform
