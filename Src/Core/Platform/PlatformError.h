#pragma once
// How the platform layer reports a failed system call: the system's error code
// and the name of the call, both taken right after the call failed.
#include "Core/Lib/Types.h"

namespace Platform {

struct Error {
  int32 code = 0;             // 0: success; otherwise the system's error code
  const char* call = nullptr; // the failed call, e.g. "open"

  bool Failed() const { return code != 0; }
  static Error Ok() { return Error{}; }
};

// The calling thread's last system error code (errno on POSIX).
int32 LastErrorCode();
void SetLastErrorCode(int32 code);
// Error{LastErrorCode(), call}: for use right after a failed call.
Error LastError(const char* call);

// The system's text for an error code, UTF-8, zero-terminated. False when the
// system has no text for it.
bool ErrorText(int32 code, char* buffer, size_t size);

}  // namespace Platform
