#pragma once
// Where vxarc's text goes. Results (listings, summaries) go to standard
// output; everything the framework prints is routed per thread: error and
// warning lines to standard error, trace lines only with --verbose. On a
// terminal, work that runs longer than a second shows a progress line on
// standard error, which diagnostics clear before they print.
#include "Core/Lib/Text/String.h"

namespace ToolConsole {

// Routes the calling thread's framework output; call on every thread that may
// print, before it does. Allocates nothing, so it may run before the
// framework starts.
void RouteThreadOutput(bool verbose);

// Bytes to standard output as they are.
void Out(const NarrowStringRef& text);
// A message to standard error as it is (usage errors).
void Err(const NarrowStringRef& text);

// Control characters in names from an archive are shown escaped, so a name
// cannot move the cursor or recolour the terminal.
NarrowString Printable(const NarrowStringRef& name);

}  // namespace ToolConsole

// The progress line of one piece of work. Thread-safe.
class ToolProgress {
 public:
  // verb: what is being done ("Packing"); totalBytes: the work's size.
  ToolProgress(const char* verb, uint64 totalBytes);
  ~ToolProgress() { Finish(); }
  ToolProgress(const ToolProgress&) = delete;
  ToolProgress& operator=(const ToolProgress&) = delete;

  // Adds to the bytes done; redraws at most a few times a second.
  void Advance(uint64 bytes);
  // Clears the line, if one was drawn.
  void Finish();

 private:
  const char* verb;
  uint64 totalBytes;
  uint64 doneBytes = 0;
  uint64 startMS;
  uint64 lastDrawMS = 0;
  bool enabled;
};
