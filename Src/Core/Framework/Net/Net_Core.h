#pragma once
// Network start-up (the transfer library's global state) and TCP client
// connections with a coalescing write buffer. Every socket operation narrows
// the calling thread's output to console and debugger, so an error printed
// while sending IPC output cannot recurse into the socket.
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/StringRef.h"

namespace Platform {
struct Error;
}

// Bytes gathered before a send is due, and the longest a byte waits while
// writes keep coming.
constexpr int32 kNetSendThreshold = 4096;
constexpr uint64 kNetSendIntervalMS = 1000;

enum SocketType : int32 { kSocketNone = 0, kSocketTcp = 1 };

struct SocketPlatformData {
  // Written but not yet sent.
  Array<uint8, Mem::kHeapNet> writeBuffer{kNetSendThreshold};
  // Framework clock at the last successful send.
  uint64 lastFlushMS = 0;
};

struct Socket {
  int64 sock = -1;
  int32 type = kSocketNone;
  SocketPlatformData* platformData = nullptr;  // owned by the socket

  bool IsValid() const { return sock != -1 && type != kSocketNone && platformData != nullptr; }
};

void Net_Init();
void Net_Shutdown();
bool Net_IsInitialized();

// A connected TCP socket to the first IPv4 address of host that accepts, or
// an invalid socket. A host name that does not resolve prints nothing.
Socket Net_Connect(const StringRef& host, uint16 port);
// Buffers the bytes; sends when 4096 bytes have gathered or a second has
// passed since the last send. Returns length, or -1 when a due send failed
// (the bytes stay buffered for the next try).
int32 Net_Send(Socket& sock, const void* data, int32 length);
// Sends everything buffered. Returns the byte count of the last send, 0 when
// nothing was buffered, -1 on failure.
int32 Net_Flush(Socket& sock);
// Bytes received; 0 on failure or when the peer closed the connection.
int32 Net_Receive(Socket& sock, void* buffer, int32 size);
// Flushes what it can, discards the rest, shuts the connection down and frees
// it; the socket is invalid afterwards.
void Net_Close(Socket& sock);
// Bytes waiting in the socket's write buffer.
int32 Net_BufferedCount(const Socket& sock);
// Prints "Sockets: {0}" with the system's text for a failed call, except for
// a host that does not resolve. Returns the error code (0 for none).
int32 Net_ReportError(const Platform::Error& error);
