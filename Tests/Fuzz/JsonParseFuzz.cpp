// JSON text of any shape: the parser never crashes nor ends the process, and
// whatever it accepts is written as text that reads back to the same document.
#include <cstdlib>

#include "Core/Lib/Serialization/JsonDocument.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzText_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzTextMaxBytes) return 0;

  JsonDocument document;
  {
    FuzzText text(data, size);
    if (!document.Parse(text.Data(), text.Length())) return 0;
  }

  for (JsonWriteOptions options : {JsonWriteOptions::Compact(), JsonWriteOptions::Pretty()}) {
    String written = document.ToString(options);
    JsonDocument again;
    if (!again.Parse(written)) std::abort();
    String first = document.ToString(JsonWriteOptions::Compact());
    String second = again.ToString(JsonWriteOptions::Compact());
    if (!(first == second)) std::abort();
  }
  return 0;
}
