#include "Core/Platform/TextCase.h"

#include <locale.h>
#include <wctype.h>

namespace Platform {
namespace {

// Made once and kept for the life of the process: a locale is cheap to keep
// and freeing it at exit would race with late users on other threads.
locale_t CaseLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (made == locale_t(0)) made = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    return made;
  }();
  return locale;
}

// Mappings that would leave the basic plane cannot be held in one unit.
tchar KeepInUnit(tchar original, wint_t mapped) {
  return mapped <= 0xFFFF ? tchar(mapped) : original;
}

}  // namespace

tchar ToUpperWide(tchar ch) {
  if (ch >= 0xD800 && ch <= 0xDFFF) return ch;
  locale_t locale = CaseLocale();
  if (locale == locale_t(0)) return (ch >= u'a' && ch <= u'z') ? tchar(ch - 32) : ch;
  return KeepInUnit(ch, towupper_l(wint_t(ch), locale));
}

tchar ToLowerWide(tchar ch) {
  if (ch >= 0xD800 && ch <= 0xDFFF) return ch;
  locale_t locale = CaseLocale();
  if (locale == locale_t(0)) return (ch >= u'A' && ch <= u'Z') ? tchar(ch + 32) : ch;
  return KeepInUnit(ch, towlower_l(wint_t(ch), locale));
}

}  // namespace Platform
