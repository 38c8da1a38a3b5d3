/*
 * Carries out the lazy UTF-16/UTF-8 converters and the checked narrowing they use. ToUtf8 and
 * FromUtf8 only record the source when built; the first Data or Length call runs Convert, which
 * sizes the output with the codec, writes into the inline buffer when the terminated result fits
 * and into the string heap otherwise, and later calls return the kept result. The destructors free
 * only a heap result.
 */
#include "Core/Lib/Text/Conversions.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/Utf8.h"

namespace {

// Matches the 2048-unit inline buffers of both converters: a result of up to 2047 units plus its
// terminator stays inline.
constexpr int32 kInlineUnits = 2048;

// Range checks are reported with the condition text they have always carried
// in logs and crash records, independent of how the compiler spells it.
[[noreturn]] void FailRangeCheck(const char* file, int32 line, const char* condition,
                                 const StringRef& message) {
  Framework_BreakIfDebugging();
  Framework_AssertFailed(0, file, line, condition, message);
}

}  // namespace

// Any value outside the signed 32-bit range is fatal, e.g. 2147483648 or -2147483649; otherwise
// the cast keeps the value unchanged.
int32 Text_CheckedInt32(int64 value) {
  if (value < INT32_MIN || value > INT32_MAX) [[unlikely]]
    FailRangeCheck(__FILE__, __LINE__, "value >= (-2147483647i32 - 1) && value <= 2147483647i32",
                   _("Number out of range"));
  return int32(value);
}

// An unsigned value needs only the upper bound: 2147483648 and above are fatal.
int32 Text_CheckedInt32(uint64 value) {
  if (value > uint64(INT32_MAX)) [[unlikely]]
    FailRangeCheck(__FILE__, __LINE__, "value >= (-2147483647i32 - 1) && value <= 2147483647i32",
                   _("Number out of range"));
  return int32(value);
}

// ---------------------------------------------------------------------------

ToUtf8::ToUtf8(const StringRef& text, TextForm form)
    : source(text.data), sourceLength(text.length), form(form) {}

ToUtf8::~ToUtf8() {
  // The inline buffer is part of the object, so only a heap result is freed; a converter never
  // read has a null result and frees nothing.
  if (result && result != inlineBuffer) Mem::Free(Mem::kHeapStr, result, __FILE__, __LINE__);
}

const char* ToUtf8::Data() {
  if (!result) Convert();
  return result;
}

int32 ToUtf8::Length() {
  if (!result) Convert();
  return resultLength;
}

void ToUtf8::Convert() {
  // A null source converts as empty, and a negative length means a zero-terminated source that is
  // measured first.
  if (!source) sourceLength = 0;
  if (sourceLength < 0) sourceLength = Text_MeasureLength(source);
  result = inlineBuffer;
  resultLength = 0;
  inlineBuffer[0] = 0;
  // An empty source leaves the inline empty string with length 0, and Convert does not run again
  // because result is now set.
  if (sourceLength == 0) return;

  // Checked with room for the terminator, so the size below cannot wrap.
  bool systemName = form == TextForm::kSystemName;
  int64 encodedLength = systemName ? Utf8::SystemNameEncodedLength(source, sourceLength)
                                   : Utf8::EncodedLength(source, sourceLength);
  // Example: an encoded length of 3000 bytes checks 3001, sets count to 3000 and takes 3001 bytes
  // from the string heap; 2047 bytes fit inline with the terminator.
  int32 count = Text_CheckedInt32(encodedLength + 1) - 1;
  if (count + 1 > kInlineUnits)
    result = static_cast<char*>(Mem::Alloc(Mem::kHeapStr, size_t(count) + 1, 0, __FILE__, __LINE__));
  resultLength = int32(systemName ? Utf8::EncodeSystemName(source, sourceLength, result)
                                  : Utf8::Encode(source, sourceLength, result));
  result[resultLength] = 0;
}

// ---------------------------------------------------------------------------

FromUtf8::FromUtf8(const NarrowStringRef& bytes, TextForm form)
    : source(bytes.data), sourceLength(bytes.length), form(form) {}

FromUtf8::FromUtf8(const char* bytes, int32 length, TextForm form)
    : source(bytes), sourceLength(length), form(form) {}

FromUtf8::~FromUtf8() {
  if (result && result != inlineBuffer) Mem::Free(Mem::kHeapStr, result, __FILE__, __LINE__);
}

const tchar* FromUtf8::Data() {
  if (!result) Convert();
  return result;
}

int32 FromUtf8::Length() {
  if (!result) Convert();
  return resultLength;
}

void FromUtf8::Convert() {
  if (!source) sourceLength = 0;
  if (sourceLength < 0) sourceLength = Text_MeasureLength(source);
  result = inlineBuffer;
  resultLength = 0;
  inlineBuffer[0] = 0;
  if (sourceLength == 0) return;

  // Never more units than bytes, so the count fits in 32 bits.
  bool systemName = form == TextForm::kSystemName;
  int64 count = systemName ? Utf8::SystemNameDecodedLength(source, sourceLength)
                           : Utf8::DecodedLength(source, sourceLength);
  // The count is in tchar units, so the heap size below is scaled by sizeof(tchar).
  if (count + 1 > kInlineUnits)
    result = static_cast<tchar*>(
        Mem::Alloc(Mem::kHeapStr, (size_t(count) + 1) * sizeof(tchar), 0, __FILE__, __LINE__));
  resultLength = int32(systemName ? Utf8::DecodeSystemName(source, sourceLength, result)
                                  : Utf8::Decode(source, sourceLength, result));
  result[resultLength] = 0;
}
