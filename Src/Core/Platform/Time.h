#pragma once
// Clocks: a monotonic millisecond count for measuring intervals and the
// wall-clock time for stamping things.
#include "Core/Lib/Types.h"

namespace Platform {

// Milliseconds on a clock that never jumps (unaffected by clock changes);
// its zero point is arbitrary.
uint64 MonotonicMilliseconds();
// Seconds since 1970-01-01 00:00:00 UTC.
int64 CurrentTimeSeconds();
// Blocks the calling thread for at least `milliseconds`.
void SleepMilliseconds(uint32 milliseconds);

}  // namespace Platform
