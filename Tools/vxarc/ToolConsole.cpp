#include "ToolConsole.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Platform/Console.h"

namespace {

// Work shorter than this shows no progress at all.
constexpr uint64 kProgressDelayMS = 1000;
constexpr uint64 kProgressIntervalMS = 200;

// Guards standard error and the progress line drawn on it.
std::mutex consoleLock;
// Length of the progress line on the terminal now; 0 when there is none.
size_t progressLength = 0;

void ClearProgressLocked() {
  if (progressLength == 0) return;
  char blank[256];
  size_t count = progressLength < sizeof(blank) - 2 ? progressLength : sizeof(blank) - 2;
  blank[0] = '\r';
  std::memset(blank + 1, ' ', count);
  blank[count + 1] = '\r';
  Platform::WriteStd(Platform::StdStream::kError, blank, count + 2);
  progressLength = 0;
}

void WriteDiagnostic(const StringRef& text) {
  ToUtf8 utf8(text);
  // Names inside framework messages come from archives too.
  NarrowString shown;
  const char* bytes = utf8.Data();
  for (int32 i = 0; i < utf8.Length(); ++i) {
    unsigned char ch = (unsigned char)bytes[i];
    shown.Append((ch < 0x20 && ch != '\n' && ch != '\t') || ch == 0x7f ? '?' : char(ch));
  }
  std::lock_guard<std::mutex> guard(consoleLock);
  ClearProgressLocked();
  Platform::WriteStd(Platform::StdStream::kError, shown.Data(), size_t(shown.Length()));
}

bool IsDiagnostic(const StringRef& text) {
  return StartsWith(_("## ERROR: "), text) || StartsWith(_("# warning: "), text);
}

void DiagnosticsOnly(const StringRef& text, uint32) {
  if (IsDiagnostic(text)) WriteDiagnostic(text);
}

void EverythingToStderr(const StringRef& text, uint32) { WriteDiagnostic(text); }

}  // namespace

namespace ToolConsole {

void RouteThreadOutput(bool verbose) {
  Output_SetThreadFlags(kOutputAll & ~uint32(kOutputConsole));
  Output_SetThreadHook(verbose ? &EverythingToStderr : &DiagnosticsOnly, 0);
}

void Out(const NarrowStringRef& text) {
  Platform::WriteStd(Platform::StdStream::kOutput, text.Data(), size_t(text.Length()));
}

void Err(const NarrowStringRef& text) {
  std::lock_guard<std::mutex> guard(consoleLock);
  ClearProgressLocked();
  Platform::WriteStd(Platform::StdStream::kError, text.Data(), size_t(text.Length()));
}

NarrowString Printable(const NarrowStringRef& name) {
  NarrowString shown;
  for (int32 i = 0; i < name.Length(); ++i) {
    unsigned char ch = (unsigned char)name[i];
    if (ch < 0x20 || ch == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", ch);
      shown.Append(escaped);
    } else {
      shown.Append(char(ch));
    }
  }
  return shown;
}

}  // namespace ToolConsole

ToolProgress::ToolProgress(const char* verb, uint64 totalBytes)
    : verb(verb),
      totalBytes(totalBytes),
      startMS(Framework_GetElapsedMS()),
      enabled(Platform::IsTerminal(Platform::StdStream::kError)) {}

void ToolProgress::Advance(uint64 bytes) {
  if (!enabled) return;
  std::lock_guard<std::mutex> guard(consoleLock);
  doneBytes += bytes;
  uint64 now = Framework_GetElapsedMS();
  if (now - startMS < kProgressDelayMS || now - lastDrawMS < kProgressIntervalMS) return;
  lastDrawMS = now;
  double seconds = double(now - startMS) / 1000.0;
  double doneMB = double(doneBytes) / 1e6;
  int percent = totalBytes ? int(double(doneBytes) * 100.0 / double(totalBytes)) : 100;
  char line[160];
  int length = std::snprintf(line, sizeof(line), "\r%s: %3d%%  %.1f of %.1f MB  %.1f MB/s", verb,
                             percent, doneMB, double(totalBytes) / 1e6,
                             seconds > 0 ? doneMB / seconds : 0.0);
  if (length <= 0) return;
  size_t shown = size_t(length) < sizeof(line) ? size_t(length) : sizeof(line) - 1;
  // Shorter than the line before: blank out its tail.
  ClearProgressLocked();
  Platform::WriteStd(Platform::StdStream::kError, line, shown);
  progressLength = shown - 1;
}

void ToolProgress::Finish() {
  if (!enabled) return;
  std::lock_guard<std::mutex> guard(consoleLock);
  ClearProgressLocked();
}
