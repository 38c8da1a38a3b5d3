/*
 * Owns the transfer library's global start-up, and gives TCP client connections whose writes
 * gather in a per-socket buffer and go out by size or by age. Net_Connect allocates the
 * SocketPlatformData that Net_Send and Net_Flush fill and drain, and Net_Close flushes, closes and
 * frees it, so each connected socket must end in Net_Close. Every platform failure passes through
 * Net_ReportError, which prints under narrowed output flags. Net_Init and Net_Shutdown must
 * alternate, and the flag asserts that order.
 */
#include "Core/Framework/Net/Net_Core.h"

#include <curl/curl.h>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Socket.h"

namespace {

bool initialized = false;

// Frees the connection's state: whatever was not sent is dropped.
void FreePlatformData(Socket& sock) {
  SocketPlatformData* platform = sock.platformData;
  VX_ASSERT(platform != 0, "Invalid platformData");
  // Bytes still buffered are dropped here; Net_Close has already tried to flush them.
  platform->writeBuffer.Clear();
  VX_ASSERT(platform->writeBuffer.Count() == 0, "writeBuffer not flushed");
  VX_DELETE(Mem::kHeapNet, platform);
  sock.platformData = nullptr;
}

}  // namespace

void Net_Init() {
  VX_ASSERT(initialized == false, "Already initialized");
  initialized = true;
  // The transfer library may print while it starts; keep that off the IPC sink.
  OutputFlagsScope narrowed(kOutputLocalOnly);
  CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
  VX_ASSERT(code == CURLE_OK, "curl failed to initialize");
}

void Net_Shutdown() {
  VX_ASSERT(initialized == true, "Not initialized");
  {
    OutputFlagsScope narrowed(kOutputLocalOnly);
    // The narrowing covers only the library's cleanup and ends before the flag is reset.
    curl_global_cleanup();
  }
  initialized = false;
}

bool Net_IsInitialized() { return initialized; }

int32 Net_ReportError(const Platform::Error& error) {
  if (!error.Failed()) return 0;
  // A name that does not resolve is an expected outcome, not an error.
  if (error.code == Platform::kSocketErrorHostNotFound) return error.code;
  char text[2048];
  bool found = Platform::SocketErrorText(error.code, text, sizeof(text));
  VX_ASSERT(found, "FormatMessage failed");
  OutputFlagsScope narrowed(kOutputLocalOnly);
  Output_Error(Format(_("Sockets: {0}")) << NarrowStringRef(text));
  return error.code;
}

Socket Net_Connect(const StringRef& host, uint16 port) {
  OutputFlagsScope narrowed(kOutputLocalOnly);
  Socket result;
  // The port becomes a decimal service name for the resolver: 8030 becomes "8030".
  NarrowFormat service(_n("{0}"));
  service << uint32(port);
  ToUtf8 hostText(host);

  Platform::SocketAddress* addresses = nullptr;
  Platform::Error error = Platform::ResolveTcpAddresses(hostText.Data(), service.Data(), addresses);
  if (Net_ReportError(error) != 0) return result;

  Platform::SocketHandle handle = Platform::kInvalidSocket;
  // Addresses are tried in resolver order. A failed create moves on to the next one, a failed
  // connect closes that handle first, and the first successful connect leaves the loop with its
  // handle open.
  for (const Platform::SocketAddress* address = addresses; address;
       address = Platform::NextSocketAddress(address)) {
    if (Net_ReportError(Platform::CreateSocket(address, handle)) != 0) continue;
    if (Net_ReportError(Platform::ConnectSocket(handle, address)) == 0) break;
    Net_ReportError(Platform::CloseSocket(handle));
    handle = Platform::kInvalidSocket;
  }
  // The address list is freed whatever the outcome; the open handle does not depend on it.
  Platform::FreeSocketAddresses(addresses);

  // Nothing connected: an invalid socket that owns nothing, so callers that
  // only look at IsValid() leak nothing either.
  if (handle == Platform::kInvalidSocket) return result;

  result.sock = handle;
  result.type = kSocketTcp;
  result.platformData = VX_NEW(Mem::kHeapNet, SocketPlatformData);
  return result;
}

int32 Net_Send(Socket& sock, const void* data, int32 length) {
  OutputFlagsScope narrowed(kOutputLocalOnly);
  VX_ASSERT(sock.IsValid(), "Invalid socket handle");
  VX_ASSERT(length >= 0, "Invalid data length");
  SocketPlatformData* platform = sock.platformData;
  VX_ASSERT(platform != 0, "Invalid socket platformData");

  const uint8* bytes = static_cast<const uint8*>(data);
  platform->writeBuffer.AppendRange(bytes, bytes + length);
  uint64 now = Framework_GetElapsedMS();
  // Example: 100 bytes 200 ms after the last send are only buffered and 100 is returned; once the
  // buffer holds 4096 bytes, or more than 1000 ms have passed since lastFlushMS, Net_Flush runs.
  if (platform->writeBuffer.Count() < kNetSendThreshold &&
      now - platform->lastFlushMS <= kNetSendIntervalMS) {
    return length;
  }
  // The caller's bytes were all taken, whatever else the flush sent with them.
  return Net_Flush(sock) < 0 ? -1 : length;
}

int32 Net_Flush(Socket& sock) {
  OutputFlagsScope narrowed(kOutputLocalOnly);
  SocketPlatformData* platform = sock.platformData;
  VX_ASSERT(platform != 0, "Invalid socket platformData");
  Array<uint8, Mem::kHeapNet>& buffer = platform->writeBuffer;
  int32 lastSent = 0;
  // Partial sends are repeated until the buffer is empty, removing only what each send took.
  while (buffer.Count() > 0) {
    VX_ASSERT(sock.IsValid(), "Invalid socket handle");
    size_t sent = 0;
    Platform::Error error =
        Platform::SendSocket(sock.sock, buffer.Data(), size_t(buffer.Count()), sent);
    if (Net_ReportError(error) != 0) return -1;
    lastSent = int32(sent);
    platform->lastFlushMS = Framework_GetElapsedMS();
    // A send that moves nothing ends the loop and returns 0 with the bytes still buffered.
    if (sent == 0) break;  // nothing moved: try again at the next flush
    buffer.RemoveRange(0, int32(sent));
  }
  // Only the last chunk is counted: 6000 bytes sent as 4000 and then 2000 return 2000.
  return lastSent;
}

int32 Net_Receive(Socket& sock, void* buffer, int32 size) {
  OutputFlagsScope narrowed(kOutputLocalOnly);
  VX_ASSERT(sock.IsValid(), "Invalid socket handle");
  VX_ASSERT(size >= 0, "Invalid data length");
  size_t received = 0;
  // A failure and a peer that closed both come back as 0, so callers cannot tell them apart.
  if (Net_ReportError(Platform::ReceiveSocket(sock.sock, buffer, size_t(size), received)) != 0)
    return 0;
  return int32(received);
}

void Net_Close(Socket& sock) {
  OutputFlagsScope narrowed(kOutputLocalOnly);
  VX_ASSERT(sock.IsValid(), "Invalid socket handle");
  // The flush result is ignored; whatever it could not send is discarded with the platform data.
  Net_Flush(sock);
  Net_ReportError(Platform::ShutdownSocketSend(sock.sock));
  Net_ReportError(Platform::CloseSocket(sock.sock));
  FreePlatformData(sock);
  sock.sock = -1;
  sock.type = kSocketNone;
}

int32 Net_BufferedCount(const Socket& sock) {
  // A socket without platform data, such as one whose Net_Connect failed, counts as 0.
  return sock.platformData ? sock.platformData->writeBuffer.Count() : 0;
}
