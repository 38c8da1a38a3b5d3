#pragma once
// Text utilities built on String that need a container.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

// Bits for Split. Without kCaseSensitive the separator matches in any case;
// without kRemoveEmpty empty fields are kept.
enum class SplitOptions : uint32 { kNone = 0, kRemoveEmpty = 1, kCaseSensitive = 2 };

constexpr SplitOptions operator|(SplitOptions a, SplitOptions b) {
  return SplitOptions(uint32(a) | uint32(b));
}
constexpr bool HasOption(SplitOptions options, SplitOptions option) {
  return (uint32(options) & uint32(option)) != 0;
}

// Replaces the content of out with the fields of text between separators. An
// empty text gives no fields; a trailing separator gives a final empty field
// (unless empty fields are removed). The separator must not be empty.
void Split(const StringRef& text, const StringRef& separator, Array<String>& out,
           SplitOptions options = SplitOptions::kNone);
