#pragma once
// Shared by the text fuzz targets: the framework start a target needs, and the
// fuzzer's bytes as UTF-16 text in a block of exactly its length, so a read
// past the end is caught by the sanitizer.
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"

// Starts the heaps and silences output: reports of bad input are expected.
inline void FuzzText_Init() {
  Mem::Init(0, nullptr);
  Output_SetThreadFlags(0);
}

// Inputs above this size only slow the fuzzer down.
constexpr size_t kFuzzTextMaxBytes = 1 << 20;

class FuzzText {
 public:
  FuzzText(const uint8_t* data, size_t size) {
    FromUtf8 converted(reinterpret_cast<const char*>(data), int32(size));
    length = converted.Length();
    text = static_cast<tchar*>(std::malloc(size_t(length ? length : 1) * sizeof(tchar)));
    if (length) std::memcpy(text, converted.Data(), size_t(length) * sizeof(tchar));
  }
  ~FuzzText() { std::free(text); }
  FuzzText(const FuzzText&) = delete;
  FuzzText& operator=(const FuzzText&) = delete;

  const tchar* Data() const { return text; }
  int32 Length() const { return length; }

 private:
  tchar* text = nullptr;
  int32 length = 0;
};
