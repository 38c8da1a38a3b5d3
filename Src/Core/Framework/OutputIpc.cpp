#include "Core/Framework/OutputIpc.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Net/Stream_Network.h"

namespace {

// Serialises records so that each reaches the listener whole. Recursive
// because a failed check inside a send reports itself through the output.
std::recursive_mutex ipcMutex;
Stream_Network* ipcStream = nullptr;
// Read without the lock, so a program that never connects (and code running
// before the lock is constructed) never takes it.
std::atomic<bool> connected{false};

}  // namespace

void OutputIpc_Open(const StringRef& host, uint16 port) {
  Stream_Network* stream = VX_NEW(Mem::kHeapNet, Stream_Network, _("OutputStream"), host, port);
  std::lock_guard<std::recursive_mutex> lock(ipcMutex);
  VX_ASSERT(ipcStream == nullptr, "Already initialized");
  ipcStream = stream;
  connected.store(true);
}

void OutputIpc_Close() {
  std::lock_guard<std::recursive_mutex> lock(ipcMutex);
  Stream_Network* stream = ipcStream;
  ipcStream = nullptr;
  connected.store(false);
  VX_DELETE(Mem::kHeapNet, stream);
}

bool OutputIpc_Send(const char* channel, const void* data, int64 byteCount) {
  if (!connected.load()) return false;
  std::lock_guard<std::recursive_mutex> lock(ipcMutex);
  if (!ipcStream || !ipcStream->IsValid()) return false;
  VX_ASSERT(byteCount >= 0 && byteCount <= INT32_MAX, "Number out of range");
  ipcStream->Write(channel, std::strlen(channel) + 1);
  // The length goes in the stream's byte order, little-endian for this stream.
  ipcStream->WriteValue(uint32(byteCount));
  ipcStream->Write(data, uint64(byteCount));
  ipcStream->Flush();
  return true;
}

bool OutputIpc_IsValid() {
  if (!connected.load()) return false;
  std::lock_guard<std::recursive_mutex> lock(ipcMutex);
  return ipcStream && ipcStream->IsValid();
}
