#pragma once
// Conversions between UTF-16 and UTF-8, and the checked readers that turn text
// into numbers and dates. Numbers become text through Format.
#include "Core/Lib/Text/StringRef.h"

// Which of the codec's two forms a conversion uses (see Utf8.h): plain text,
// or a name or path that comes from the system or goes back to it.
enum class TextForm : int32 { kText, kSystemName };

// UTF-16 -> UTF-8. The result is computed on first request and kept; up to
// 2047 bytes live in the converter itself, longer results on the string heap.
class ToUtf8 {
 public:
  explicit ToUtf8(const StringRef& text, TextForm form = TextForm::kText);
  ~ToUtf8();
  ToUtf8(const ToUtf8&) = delete;
  ToUtf8& operator=(const ToUtf8&) = delete;

  const char* Data();    // zero-terminated
  int32 Length();        // bytes, without the terminator
  NarrowStringRef Ref() { return NarrowStringRef(Data(), Length()); }

 private:
  void Convert();
  const tchar* source;
  int32 sourceLength;
  TextForm form;
  char* result = nullptr;
  int32 resultLength = 0;
  char inlineBuffer[2048];
};

// UTF-8 -> UTF-16, the same shape with 2048 code units inline.
class FromUtf8 {
 public:
  explicit FromUtf8(const NarrowStringRef& bytes, TextForm form = TextForm::kText);
  FromUtf8(const char* bytes, int32 length, TextForm form = TextForm::kText);
  ~FromUtf8();
  FromUtf8(const FromUtf8&) = delete;
  FromUtf8& operator=(const FromUtf8&) = delete;

  const tchar* Data();   // zero-terminated
  int32 Length();        // code units, without the terminator
  StringRef Ref() { return StringRef(Data(), Length()); }

 private:
  void Convert();
  const char* source;
  int32 sourceLength;
  TextForm form;
  tchar* result = nullptr;
  int32 resultLength = 0;
  tchar inlineBuffer[2048];
};

// Checked narrowing of a byte count to 32 bits ("Number out of range").
int32 Text_CheckedInt32(int64 value);
int32 Text_CheckedInt32(uint64 value);

// Decimal readers with the C runtime's rules: optional leading white space and
// sign, digits up to the first other character, 0 when there are none.
int64 Text_ToInt64(const StringRef& text);
// As Text_ToInt64, but a value outside 32 bits is fatal
// ("Integer conversion out of range").
int32 Text_ToInt32(const StringRef& text);
// Hexadecimal after a "0x" prefix, else decimal; all bits set is fatal.
uint64 Text_ToUInt64(const StringRef& text);
// Floating-point reader with the C runtime's rules (0.0 when nothing reads).
double Text_ToDouble(const StringRef& text);

// Reads "%i-%i-%iT%i:%i:%i.000Z" as local time; false unless all six fields read.
bool Text_ReadDate(const StringRef& text, int64& secondsSince1970);
