#pragma once
// A digest as lower-case hexadecimal, the form md5sum and test vectors use.
#include <cstdio>
#include <string>

#include "Core/Lib/Hash/Hash.h"

namespace TestSupport {

inline std::string DigestHex(const Hash::Digest& digest) {
  std::string text;
  char pair[3];
  for (uint32 i = 0; i < digest.size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest.bytes[i]);
    text += pair;
  }
  return text;
}

}  // namespace TestSupport
