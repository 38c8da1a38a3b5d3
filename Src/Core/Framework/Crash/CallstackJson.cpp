/*
 * Converts resolved frames into JSON objects, one per frame in the same order, replacing whatever
 * the output array held.
 */
#include "Core/Framework/Crash/CallstackJson.h"

#include "Core/Lib/Serialization/JsonDocument.h"

namespace Callstack {

void FramesToJson(const Array<CallstackFrame>& frames, Array<JsonValue>& values) {
  values.Clear();
  values.Preallocate(frames.Count());
  for (const CallstackFrame& frame : frames) {
    // A fresh document for each frame keeps one frame's fields out of the next object.
    JsonDocument object;
    object.Set(_("fileName"), frame.file);
    object.SetInt(_("line"), frame.line);
    object.Set(_("method"), frame.function);
    object.Set(_("module"), frame.module);
    JsonValue value;
    value.SetDocument(object);
    values.Add(value);
  }
}

}  // namespace Callstack
