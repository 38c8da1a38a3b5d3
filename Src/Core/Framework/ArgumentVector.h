#pragma once
// The UTF-16 argument vector a framework program starts from, made once from
// the 8-bit (UTF-8) arguments the system hands to `main`.
//
// It must exist before the memory system starts (the framework's start-up
// reads it) and after it stops, so its storage comes from the C++ runtime, as
// a wide argument vector does where the system supplies one.
#include <memory>

#include "Core/Lib/Types.h"

class ArgumentVector {
 public:
  ArgumentVector(int argc, const char* const* argv);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  int32 Count() const { return count; }
  // `Count()` zero-terminated texts followed by a null pointer.
  const tchar* const* Values() const { return values.get(); }

 private:
  int32 count = 0;
  std::unique_ptr<tchar[]> text;
  std::unique_ptr<const tchar*[]> values;
};
