#pragma once
// A write-only, little-endian stream over one TCP connection: connects on
// construction, flushes and closes on destruction. Writes are coalesced by
// the socket layer.
#include "Core/Framework/Net/Net_Core.h"
#include "Core/Lib/Serialization/Stream.h"

class Stream_Network : public Stream {
 public:
  Stream_Network(const StringRef& name, const StringRef& host, uint16 port);
  ~Stream_Network() override;

  // Sockets have no position: both are fatal.
  bool Seek(int64 offset, SeekOrigin origin) override;
  int64 Tell() override;
  bool IsValid() override { return sock.IsValid(); }
  void Flush() override;
  uint64 Read(void* destination, uint64 size) override;
  // The bytes taken (buffered or sent); 0 when the socket is not connected or
  // the send failed.
  uint64 Write(const void* source, uint64 size) override;

  const Socket& GetSocket() const { return sock; }

 private:
  Socket sock;
};
