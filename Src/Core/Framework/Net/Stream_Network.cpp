/*
 * Wraps a socket as a write-mode, little-endian Stream. Read, write and flush reach the Net_ calls
 * only while the socket is valid, and the destructor flushes before it closes.
 */
#include "Core/Framework/Net/Stream_Network.h"

#include "Core/Framework/Assert.h"
#include "Core/Lib/Text/Conversions.h"

Stream_Network::Stream_Network(const StringRef& name, const StringRef& host, uint16 port)
    : Stream(name, StreamMode::kWrite, Endian::kLittle), sock(Net_Connect(host, port)) {}

Stream_Network::~Stream_Network() {
  if (!sock.IsValid()) return;
  Net_Flush(sock);
  Net_Close(sock);
}

bool Stream_Network::Seek(int64, SeekOrigin) { Framework_FatalError(_("Unimplemented")); }

int64 Stream_Network::Tell() { Framework_FatalError(_("Unimplemented")); }

void Stream_Network::Flush() {
  if (sock.IsValid()) Net_Flush(sock);
}

uint64 Stream_Network::Read(void* destination, uint64 size) {
  if (!sock.IsValid()) return 0;
  return uint64(Net_Receive(sock, destination, Text_CheckedInt32(size)));
}

uint64 Stream_Network::Write(const void* source, uint64 size) {
  if (!sock.IsValid()) return 0;
  // Before the send, the size is narrowed through Text_CheckedInt32. A negative send result is
  // returned as 0, so callers see a failure as nothing written.
  int32 result = Net_Send(sock, source, Text_CheckedInt32(size));
  return result < 0 ? 0 : uint64(result);
}
