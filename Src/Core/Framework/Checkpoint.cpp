/*
 * Suspends the process on the chosen pass of a checkpoint named by DROPVANE_STOP_AT.
 */
#include "Core/Framework/Checkpoint.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Core/Platform/Process.h"

namespace {

// Passes of the point named by the variable, counted across threads.
std::atomic<int32> passes{0};

}  // namespace

void Framework_Checkpoint(const char* name) {
  const char* wanted = Platform::GetEnvironment("DROPVANE_STOP_AT");
  if (!wanted || !*wanted || !name) return;
  const char* mark = std::strchr(wanted, '#');
  size_t length = mark ? size_t(mark - wanted) : std::strlen(wanted);
  // Whole names only: with "upload#2", the name "uploadDone" has another length and never matches.
  if (std::strlen(name) != length || std::strncmp(wanted, name, length) != 0) return;
  int32 stopAt = mark ? int32(std::strtol(mark + 1, nullptr, 10)) : 1;
  // Only matching passes count, across all threads; "#abc" gives 0, which the first pass already
  // overshoots.
  if (++passes == stopAt) Platform::SuspendProcess();
}
