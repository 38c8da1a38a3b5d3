/*
 * Expands FormatT patterns into text. Run walks the pattern once, copying literal units, turning
 * "{{" and "}}" into single braces, and collecting each placeholder's argument index and printf
 * spec; PrintArgument then appends the indexed argument, strings as they are and numbers through
 * snprintf with a spec that NarrowSpec has limited to flags, width and precision. Floating-point
 * output is shortened by TrimFraction. An index that names no argument makes the whole result the
 * pattern itself.
 */
#include "Core/Lib/Text/Format.h"

#include <cstdio>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"

namespace {

// Output of this many units or more from snprintf is treated as a failed format.
constexpr int32 kNumberBufferUnits = 1024;

bool IsDigit(uint32 ch) { return ch >= '0' && ch <= '9'; }

// A placeholder's spec reaches printf, so only a flags/width/precision prefix
// ("%-08", "%+5.3") is allowed through; anything else (conversions, length
// modifiers, '*', '$', '%n') could make printf read or write what it was not
// given. Returns false for such a spec; `out` then holds the plain "%".
template <typename C>
bool NarrowSpec(const StringRefT<C>& spec, char* out, int32 outSize, bool& hasPrecision) {
  // Reset first so that a rejected spec reports no precision and leaves a bare "%" for the caller
  // to extend.
  hasPrecision = false;
  out[0] = '%';
  out[1] = 0;
  int32 length = spec.Length();
  // The spec must start with '%' and be shorter than outSize, so the copy and its terminator fit.
  if (length <= 0 || length >= outSize || spec[0] != C('%')) return false;
  int32 i = 1;
  // Walks flags, then width digits, then an optional '.' with precision digits; any unit left over
  // rejects the spec. Example: "%-08.3" passes whole, while "%5d" stops at 'd' and is refused.
  while (i < length && (spec[i] == C('-') || spec[i] == C('+') || spec[i] == C(' ') ||
                        spec[i] == C('#') || spec[i] == C('0')))
    ++i;
  while (i < length && IsDigit(uint32(spec[i]))) ++i;
  if (i < length && spec[i] == C('.')) {
    hasPrecision = true;
    ++i;
    while (i < length && IsDigit(uint32(spec[i]))) ++i;
  }
  if (i != length) {
    hasPrecision = false;
    return false;
  }
  // Every accepted unit is ASCII, so narrowing each one loses nothing.
  for (i = 0; i < length; ++i) out[i] = char(spec[i]);
  out[length] = 0;
  return true;
}

// Drops trailing zeros of a fixed-point number but keeps one digit after the
// point: "2.500000000000" -> "2.5", "3.000000000000" -> "3.0".
int32 TrimFraction(const char* buffer, int32 length) {
  bool hasPoint = false;
  for (int32 i = 0; i < length; ++i) hasPoint |= buffer[i] == '.';
  // Without a point (inf, nan, or a precision of 0) the zeros are digits.
  if (!hasPoint) return length;
  // Example "10.500": the scan stops after the '5', giving length 4, "10.5". For "3.000" it stops
  // just after the point, and the next step takes one zero back, giving "3.0".
  int32 lastNonZeroIndex = length;
  while (lastNonZeroIndex > 0 && buffer[lastNonZeroIndex - 1] == '0') --lastNonZeroIndex;
  // The lastNonZeroIndex < length test extends only when a zero was really removed, so a text
  // ending in a bare point keeps its length.
  if (lastNonZeroIndex > 0 && buffer[lastNonZeroIndex - 1] == '.' && lastNonZeroIndex < length)
    ++lastNonZeroIndex;
  VX_ASSERT(lastNonZeroIndex > 0 && lastNonZeroIndex <= length, "Out of bounds access");
  return lastNonZeroIndex;
}

}  // namespace

// ---------------------------------------------------------------------------

FormatArg Format_Hex(uint32 value) {
  // The kHex subtype makes PrintArgument use an "x" or "llx" conversion instead of a decimal one.
  FormatArg arg;
  arg.data.type = FormatDataId::kUInt32;
  arg.data.subType = FormatDataSubType::kHex;
  arg.data.value.u32 = value;
  return arg;
}

FormatArg Format_Hex(uint64 value) {
  FormatArg arg;
  arg.data.type = FormatDataId::kUInt64;
  arg.data.subType = FormatDataSubType::kHex;
  arg.data.value.u64 = value;
  return arg;
}

RepeatedChar::RepeatedChar(int32 count, tchar ch) : count(count), ch(ch) {
  // A count of 0 leaves buffer empty, so the argument inserts no text.
  VX_ASSERT(count >= 0, "Invalid count");
  if (count == 0) return;
  // One growth to the exact size, however long the run is.
  buffer.SetGranularity(count);
  buffer.Resize(count);
  for (int32 i = 0; i < count; ++i) buffer[i] = ch;
}

// ---------------------------------------------------------------------------

template <typename C>
FormatT<C>::FormatT(const Ref& pattern) : pattern(pattern) {}

template <typename C>
FormatData& FormatT<C>::Add(FormatDataId type) {
  // Zeroes all eight bytes of the value union, so a narrower member stored afterwards leaves no
  // stale bytes.
  FormatData* slot = arguments.AddSlot();
  slot->type = type;
  slot->subType = FormatDataSubType::kNone;
  slot->value.u64 = 0;
  return *slot;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(int32 value) {
  Add(FormatDataId::kInt32).value.i32 = value;
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(uint32 value) {
  Add(FormatDataId::kUInt32).value.u32 = value;
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(long value) {
  // Routes by the platform's width of long: where long is 32 bits the value becomes an int32
  // record printed with "%i", else an int64 record.
  if constexpr (sizeof(long) == sizeof(int32))
    return *this << int32(value);
  else
    return *this << (long long)value;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(unsigned long value) {
  if constexpr (sizeof(unsigned long) == sizeof(uint32))
    return *this << uint32(value);
  else
    return *this << (unsigned long long)value;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(long long value) {
  Add(FormatDataId::kInt64).value.i64 = value;
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(unsigned long long value) {
  Add(FormatDataId::kUInt64).value.u64 = value;
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(float value) {
  Add(FormatDataId::kFloat).value.f = value;
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(double value) {
  Add(FormatDataId::kDouble).value.d = value;
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(const NarrowStringRef& text) {
  Add(FormatDataId::kNarrowString).narrow.Assign(text);
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(const StringRef& text) {
  Add(FormatDataId::kString).wide.Assign(text);
  return *this;
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(const RepeatedChar& repeated) {
  // Inserted as an ordinary wide-string argument, using the run built in the constructor.
  return *this << repeated.buffer.ToRef();
}

template <typename C>
FormatT<C>& FormatT<C>::operator<<(const FormatArg& value) {
  // Accepts only records that carry a subtype, such as those from Format_Hex; plain values go
  // through the typed operators.
  VX_ASSERT(value.data.type != FormatDataId::kNone, "invalid data type");
  VX_ASSERT(value.data.subType != FormatDataSubType::kNone, "invalid data subtype");
  FormatData& slot = Add(value.data.type);
  slot.subType = value.data.subType;
  slot.value = value.data.value;
  slot.narrow.Assign(value.data.narrow);
  slot.wide.Assign(value.data.wide);
  return *this;
}

template <typename C>
typename FormatT<C>::Ref FormatT<C>::ToString() {
  // Formatting happens once; arguments added after the first read do not change the result.
  if (!formatted) Run();
  return result.ToRef();
}

template <typename C>
void FormatT<C>::Run() {
  // Set before the walk so that a run ending in FailIndex is not retried either.
  formatted = true;
  result.Clear();
  result.Reserve(pattern.Length());

  const C* units = pattern.Data();
  int32 length = pattern.Length();
  Text spec;
  bool inPlaceholder = false;
  bool afterPercent = false;
  int64 index = 0;

  // inPlaceholder holds between an unescaped '{' and its '}', afterPercent once a '%' has started
  // the spec, and digits before that build index. Example "{1%08}" with two arguments: index 1,
  // spec "%08", printed with "%08" plus the type's conversion.
  for (int32 i = 0; i < length; ++i) {
    C ch = units[i];
    C next = i + 1 < length ? units[i + 1] : C(0);
    if (ch == C('{')) {
      if (next == C('{')) {
        result.Append(ch);
        ++i;
        continue;
      }
      if (!inPlaceholder) {
        spec.Resize(0);
        spec.Append(C('%'));
        inPlaceholder = true;
        afterPercent = false;
        continue;
      }
    } else if (ch == C('}')) {
      if (next == C('}')) {
        result.Append(ch);
        ++i;
        continue;
      }
      if (inPlaceholder) {
        // "{}" names argument 0 without a digit, so check again here.
        if (index >= arguments.Count()) {
          FailIndex();
          return;
        }
        // Resetting index afterwards lets the next placeholder start fresh, so "{}" again means
        // argument 0.
        PrintArgument(arguments[int32(index)], spec);
        inPlaceholder = false;
        index = 0;
        continue;
      }
    }

    if (!inPlaceholder) {
      result.Append(ch);
    } else if (afterPercent || !IsDigit(uint32(ch))) {
      if (ch == C('%'))
        afterPercent = true;
      else
        spec.Append(ch);
    } else {
      index = index * 10 + (ch - C('0'));
      // Checked at each digit, so index stays below the argument count and cannot overflow on the
      // next multiply.
      if (index < 0 || index >= arguments.Count()) {
        FailIndex();
        return;
      }
    }
  }
}

template <typename C>
void FormatT<C>::FailIndex() {
  Output_Error(_("Invalid parameter index"));
  // The raw pattern replaces anything already produced, so partial output is never returned.
  result.Assign(pattern.ToRef());
}

template <typename C>
void FormatT<C>::PrintArgument(const FormatData& arg, const Text& spec) {
  char format[64];
  bool hasPrecision;
  // Passing 48 of the 64 bytes leaves room to append a conversion such as "lli" or ".12f" and its
  // terminator.
  NarrowSpec(spec.ToRef(), format, 48, hasPrecision);
  int32 specLength = int32(std::strlen(format));
  // Appends a conversion after the accepted spec, e.g. "%08" with "i" gives "%08i".
  auto conversion = [&](const char* text) {
    std::snprintf(format + specLength, sizeof(format) - size_t(specLength), "%s", text);
  };

  char buffer[kNumberBufferUnits];
  int retVal = -1;
  bool trim = false;
  switch (arg.type) {
    case FormatDataId::kInt32:
      conversion("i");
      retVal = std::snprintf(buffer, sizeof(buffer), format, arg.value.i32);
      break;
    case FormatDataId::kUInt32:
      if (arg.subType == FormatDataSubType::kNone)
        conversion("u");
      else if (arg.subType == FormatDataSubType::kHex)
        conversion("x");
      else
        Framework_FatalError(_("Unhandled type"));
      retVal = std::snprintf(buffer, sizeof(buffer), format, arg.value.u32);
      break;
    case FormatDataId::kInt64:
      conversion("lli");
      retVal = std::snprintf(buffer, sizeof(buffer), format, (long long)arg.value.i64);
      break;
    case FormatDataId::kUInt64:
      if (arg.subType == FormatDataSubType::kNone)
        conversion("llu");
      else if (arg.subType == FormatDataSubType::kHex)
        conversion("llx");
      else
        Framework_FatalError(_("Unhandled type"));
      retVal = std::snprintf(buffer, sizeof(buffer), format, (unsigned long long)arg.value.u64);
      break;
    case FormatDataId::kFloat:
    case FormatDataId::kDouble:
      // A precision in the placeholder replaces the default of 12 digits.
      conversion(hasPrecision ? "f" : ".12f");
      retVal = std::snprintf(buffer, sizeof(buffer), format,
                             arg.type == FormatDataId::kFloat ? double(arg.value.f) : arg.value.d);
      trim = true;
      break;
    case FormatDataId::kNarrowString:
      // String arguments ignore the spec and are appended without snprintf.
      result.Append(arg.narrow.ToRef());
      return;
    case FormatDataId::kString:
      result.Append(arg.wide.ToRef());
      return;
    default:
      Framework_FatalError(_("Unhandled case"));
  }

  // A number that does not fit the buffer counts as a failure, not as a
  // silently shortened number.
  if (retVal < 0 || retVal >= kNumberBufferUnits) retVal = -1;
  VX_ASSERT(retVal != -1, "Formatting failed");
  int32 length = retVal;
  // Only floating-point output is trimmed; with "%.0" a result like "3" has no point and stays
  // whole.
  if (trim) length = TrimFraction(buffer, length);

  if constexpr (std::is_same_v<C, char>) {
    result.Append(Ref(buffer, length));
  } else {
    // printf output is ASCII: widen unit by unit.
    tchar wide[kNumberBufferUnits];
    for (int32 i = 0; i < length; ++i) wide[i] = tchar(uint8(buffer[i]));
    result.Append(Ref(wide, length));
  }
}

// Instantiated here for wide and narrow text, since the member definitions exist only in this
// file.
template class FormatT<tchar>;
template class FormatT<char>;
