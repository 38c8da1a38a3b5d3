// Base64 decoding of arbitrary bytes: never reads outside the input, and
// whatever it decodes survives an encode/decode round trip unchanged.
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Hash/Base64.h"
#include "Core/Lib/Serialization/Stream_Memory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Mem::Init(0, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  char* text = static_cast<char*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(text, data, size);

  Stream_Memory decoded(Endian::kLittle, _("Decoded"));
  Base64Decode(text, size, decoded);
  std::free(text);

  uint64 decodedSize = uint64(decoded.Tell());
  if (decodedSize > size) std::abort();  // four characters never give more than three bytes

  NarrowString encoded = Base64EncodeToString(decoded.Data(), decodedSize);
  Stream_Memory again(Endian::kLittle, _("Again"));
  if (!Base64Decode(encoded.Data(), uint64(encoded.Length()), again)) std::abort();
  if (uint64(again.Tell()) != decodedSize) std::abort();
  if (decodedSize && std::memcmp(again.Data(), decoded.Data(), size_t(decodedSize)) != 0)
    std::abort();
  return 0;
}
