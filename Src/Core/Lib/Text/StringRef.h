#pragma once
// A non-owning view of text. Every text argument in the framework is one of
// these. A length of -1 means "not measured yet": the first call that needs the
// length counts up to the terminator and caches the result in the view.
#include "Core/Lib/Types.h"

// Measures a zero-terminated text; a length beyond 32 bits is fatal
// ("Number out of range").
int32 Text_MeasureLength(const char* text);
int32 Text_MeasureLength(const tchar* text);

template <typename C>
struct StringRefTraits;
template <>
struct StringRefTraits<char> {
  static constexpr char kEmpty[1] = {0};
};
template <>
struct StringRefTraits<tchar> {
  static constexpr tchar kEmpty[1] = {0};
};

template <typename C>
struct StringRefT {
  typedef C CharType;

  mutable const C* data;
  mutable int32 length;

  constexpr StringRefT() : data(nullptr), length(0) {}
  constexpr StringRefT(const C* text) : data(text), length(text ? -1 : 0) {}
  constexpr StringRefT(const C* text, int32 len) : data(text), length(text ? len : 0) {}

  // A null view reads as the shared empty text.
  const C* Data() const { return data ? data : StringRefTraits<C>::kEmpty; }
  int32 Length() const {
    if (length < 0) length = data ? Text_MeasureLength(data) : 0;
    return length;
  }
  bool IsEmpty() const { return Length() == 0; }
  C operator[](int32 index) const { return Data()[index]; }
  const C* begin() const { return Data(); }
  const C* end() const { return Data() + Length(); }
};

typedef StringRefT<tchar> StringRef;
typedef StringRefT<char> NarrowStringRef;

// _("text") is a UTF-16 view of a literal with its length known at compile
// time; _c('x') is one UTF-16 code unit.
#define _(literal) ::StringRef(u"" literal, int32(sizeof(u"" literal) / sizeof(char16_t)) - 1)
#define _c(ch) tchar(u##ch)
// The narrow counterpart, for protocol text and assertion conditions.
#define _n(literal) ::NarrowStringRef("" literal, int32(sizeof("" literal)) - 1)
