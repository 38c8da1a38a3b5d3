// String-map text of any shape: reading it and turning it into a document
// never crash nor end the process, and a document made is valid JSON.
#include <cstdlib>

#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonStringMap.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzText_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzTextMaxBytes) return 0;

  StringMap map;
  {
    FuzzText text(data, size);
    if (!Json_ReadStringMap(text.Data(), text.Length(), map)) return 0;
  }

  JsonValue value;
  if (!Json_DocumentFromStringMap(map, value)) return 0;
  JsonDocument document = value.GetDocument();
  if (document.Count() != map.Count()) std::abort();
  JsonDocument again;
  if (!again.Parse(document.ToString(JsonWriteOptions::Compact()))) std::abort();
  if (again.Count() != document.Count()) std::abort();
  return 0;
}
