#include <atomic>

#include "Core/Framework/Framework.h"
#include "Core/Platform/Time.h"

namespace {
// 0 is never a real start reading on a clock counted from boot, so it marks
// "not started yet".
std::atomic<uint64> startMilliseconds{0};
}  // namespace

uint64 Framework_GetElapsedMS() {
  uint64 now = Platform::MonotonicMilliseconds();
  uint64 start = startMilliseconds.load(std::memory_order_acquire);
  if (start == 0) {
    uint64 expected = 0;
    uint64 candidate = now == 0 ? 1 : now;
    // The first caller sets the zero point; a racing caller takes the winner's.
    if (startMilliseconds.compare_exchange_strong(expected, candidate)) return 0;
    start = expected;
  }
  return now >= start ? now - start : 0;
}
