#include "Core/Platform/PlatformError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Platform {

int32 LastErrorCode() { return errno; }
void SetLastErrorCode(int32 code) { errno = code; }
Error LastError(const char* call) { return Error{errno, call}; }

bool ErrorText(int32 code, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, size);
  if (!text || !*text) return false;
  if (text != buffer) {
    std::snprintf(buffer, size, "%s", text);
  }
  return true;
}

}  // namespace Platform
