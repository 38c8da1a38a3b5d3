#include "Core/Platform/MessageBox.h"

#include <cstring>

#include "Core/Platform/Console.h"

namespace Platform {

bool ShowErrorMessage(const char* title, const char* text) {
  // There is no window to show: ask on the terminal, and only when a person
  // can both read the message and answer it.
  if (!IsTerminal(StdStream::kInput) || !IsTerminal(StdStream::kError)) return false;
  WriteStd(StdStream::kError, "\n", 1);
  WriteStd(StdStream::kError, title, std::strlen(title));
  WriteStd(StdStream::kError, "\n\n", 2);
  WriteStd(StdStream::kError, text, std::strlen(text));
  const char prompt[] = "\n\nPress ENTER to continue\n";
  WriteStd(StdStream::kError, prompt, sizeof(prompt) - 1);
  char ch = 0;
  while (ReadStdChar(ch) && ch != '\n') {
  }
  return true;
}

}  // namespace Platform
