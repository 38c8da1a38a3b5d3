#pragma once
// Reading the text files under /proc, /sys and /etc that describe the
// machine, relative to a root folder. Nothing here allocates: system facts are
// also collected while a crash is being reported.
#include <cstddef>

#include "Core/Platform/PlatformError.h"

namespace Platform {
namespace SystemSources {

// "<root>/<relative>" into `out`; false when it does not fit.
bool JoinPath(const char* root, const char* relative, char* out, size_t size);

// The first line of a small file (a /proc or /sys value), trimmed.
Error ReadValue(const char* root, const char* relative, char* buffer, size_t size);
// Whether the file exists under the root.
bool Exists(const char* root, const char* relative);

// Reads a file of any length line by line. Lines longer than the buffer are
// cut; the rest of such a line is skipped.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  Error Open(const char* root, const char* relative);
  // The next line without its line end, zero-terminated; false at the end.
  bool Next(char*& line);

 private:
  bool Fill();

  int fd = -1;
  bool endOfFile = false;
  bool skipping = false;
  size_t begin = 0;
  size_t end = 0;
  char buffer[4096];
};

// Splits "key : value" (the /proc/cpuinfo form) in place; both sides trimmed.
bool SplitColonField(char* line, char*& key, char*& value);
// Splits KEY=value (os-release, locale files) in place and removes the shell
// quoting of the value.
bool SplitAssignment(char* line, char*& key, char*& value);

// Removes white space at both ends, in place; returns the new start.
char* Trim(char* text);
void CopyText(char* out, size_t size, const char* text);
bool SameText(const char* a, const char* b);
// Decimal or hexadecimal (base 16) number; false when the text is not one.
bool ParseNumber(const char* text, int base, unsigned long long& out);

}  // namespace SystemSources
}  // namespace Platform
