#pragma once
// A resolved stack as the crash database stores it: an array with one object
// per frame, innermost first, each with "fileName", "line", "method" and
// "module".
#include "Core/Framework/Crash/Callstack.h"
#include "Core/Lib/Serialization/JsonValue.h"

namespace Callstack {

void FramesToJson(const Array<CallstackFrame>& frames, Array<JsonValue>& values);

}  // namespace Callstack
