#include "Core/Platform/Posix/CommandLineArgs.h"

namespace Platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int SplitCommandLine(const char* line, char* text, char** argv) {
  const char* p = line ? line : "";
  int count = 0;
  while (IsBlank(*p)) ++p;
  if (*p == 0) {
    argv[0] = nullptr;
    return 0;
  }

  // The program name: quotes group, backslashes are plain characters (a
  // folder path ending in one must not swallow the quote).
  argv[count++] = text;
  bool inQuotes = false;
  while (*p && (inQuotes || !IsBlank(*p))) {
    if (*p == '"') {
      inQuotes = !inQuotes;
    } else {
      *text++ = *p;
    }
    ++p;
  }
  *text++ = 0;

  inQuotes = false;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) break;
    argv[count++] = text;
    for (;;) {
      size_t backslashes = 0;
      while (*p == '\\') {
        ++p;
        ++backslashes;
      }
      bool copy = true;
      if (*p == '"') {
        if (backslashes % 2 == 0) {
          if (inQuotes && p[1] == '"') {
            ++p;  // "" inside quotes: one literal quote, still quoted
          } else {
            copy = false;
            inQuotes = !inQuotes;
          }
        }
        backslashes /= 2;
      }
      while (backslashes--) *text++ = '\\';
      if (*p == 0 || (!inQuotes && IsBlank(*p))) break;
      if (copy) *text++ = *p;
      ++p;
    }
    *text++ = 0;
  }
  argv[count] = nullptr;
  return count;
}

}  // namespace Platform
