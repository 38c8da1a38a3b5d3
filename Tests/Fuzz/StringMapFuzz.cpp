// String-map text of any shape: reading it and turning it into a document
// never crash nor end the process, and a document made is valid JSON.
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonStringMap.h"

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

  StringMap map;
  bool read = Json_ReadStringMap(text, length, map);
  std::free(text);
  if (!read) return 0;

  JsonValue value;
  if (!Json_DocumentFromStringMap(map, value)) return 0;
  JsonDocument document = value.GetDocument();
  if (document.Count() != map.Count()) std::abort();
  JsonDocument again;
  if (!again.Parse(document.ToString(JsonWriteOptions::Compact()))) std::abort();
  if (again.Count() != document.Count()) std::abort();
  return 0;
}
