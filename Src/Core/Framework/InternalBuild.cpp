#include <atomic>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"

namespace {
// Filled without a lock: a race only repeats the marker-file test.
std::atomic<bool> decided{false};
std::atomic<bool> internalBuild{false};
}  // namespace

bool Framework_IsInternalBuild() {
  // The options are read on every call and win over the remembered answer.
  if (GetBool(_("-runAsExternal"), false)) return false;
  if (GetBool(_("-runAsInternal"), false)) return true;
  if (decided.load(std::memory_order_acquire)) return internalBuild.load(std::memory_order_relaxed);

  bool marker = FS_Core::IsFile(_("quillfeninternal.txt"));
  if (marker) Output_Print(_("Quillfen internal build\n"));
  internalBuild.store(marker, std::memory_order_relaxed);
  decided.store(true, std::memory_order_release);
  return marker;
}
