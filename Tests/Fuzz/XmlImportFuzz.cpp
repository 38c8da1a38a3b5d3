// XML text of any shape: the import never crashes nor ends the process, and
// what it builds is written as JSON that the parser reads back unchanged.
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Mem::Init(0, nullptr);
  Output_SetThreadFlags(0);  // the reports of bad input are expected
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  FromUtf8 converted(reinterpret_cast<const char*>(data), int32(size));
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  int32 length = converted.Length();
  tchar* text = static_cast<tchar*>(std::malloc(size_t(length ? length : 1) * sizeof(tchar)));
  if (length) std::memcpy(text, converted.Data(), size_t(length) * sizeof(tchar));

  JsonDocument document;
  bool imported = document.ParseFromXML(text, length);
  std::free(text);
  if (!imported) return 0;

  String written = document.ToString(JsonWriteOptions::Pretty());
  JsonDocument again;
  if (!again.Parse(written)) std::abort();
  if (!(again.ToString(JsonWriteOptions::Compact()) == document.ToString(JsonWriteOptions::Compact())))
    std::abort();
  return 0;
}
