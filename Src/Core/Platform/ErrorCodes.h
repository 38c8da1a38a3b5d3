#pragma once
// System error codes that portable code reports for conditions it detects
// itself, so that the report carries the system's own text for them.
#include "Core/Lib/Types.h"

namespace Platform {

// "The thing asked for does not exist."
extern const int32 kErrorNotFound;
// "That is no regular file" (a FIFO, socket or device), refused when a file
// is opened for reading.
extern const int32 kErrorNotRegularFile;

}  // namespace Platform
