#include "Core/Platform/Time.h"

#include <errno.h>
#include <time.h>

namespace Platform {

uint64 MonotonicMilliseconds() {
  timespec now{};
  // CLOCK_MONOTONIC cannot fail on Linux with a valid pointer.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64(now.tv_sec) * 1000u + uint64(now.tv_nsec) / 1000000u;
}

int64 CurrentTimeSeconds() { return int64(::time(nullptr)); }

void SleepMilliseconds(uint32 milliseconds) {
  timespec remaining{time_t(milliseconds / 1000u), long(milliseconds % 1000u) * 1000000L};
  // A signal cuts the sleep short; sleep on for what is left.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace Platform
