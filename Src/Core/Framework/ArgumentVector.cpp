#include "Core/Framework/ArgumentVector.h"

#include <cstring>

#include "Core/Lib/Text/Utf8.h"

ArgumentVector::ArgumentVector(int argc, const char* const* argv) {
  count = argc > 0 ? int32(argc) : 0;
  // The codec is pure code: it needs no heap, so it can run before the
  // memory system exists.
  size_t units = 0;
  for (int32 i = 0; i < count; ++i)
    units += size_t(Utf8::DecodedLength(argv[i], int32(std::strlen(argv[i])))) + 1;
  text.reset(new tchar[units > 0 ? units : 1]);
  values.reset(new const tchar*[size_t(count) + 1]);
  tchar* at = text.get();
  for (int32 i = 0; i < count; ++i) {
    values[i] = at;
    at += Utf8::Decode(argv[i], int32(std::strlen(argv[i])), at);
    *at++ = 0;
  }
  values[count] = nullptr;
}
