// XML text of any shape: the import never crashes nor ends the process, and
// what it builds is written as JSON that the parser reads back unchanged.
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
    if (!document.ParseFromXML(text.Data(), text.Length())) return 0;
  }

  String written = document.ToString(JsonWriteOptions::Pretty());
  JsonDocument again;
  if (!again.Parse(written)) std::abort();
  if (!(again.ToString(JsonWriteOptions::Compact()) == document.ToString(JsonWriteOptions::Compact())))
    std::abort();
  return 0;
}
