#pragma once
// TCP client sockets: name resolution, connect, send, receive, shutdown and
// close. Host names and service texts are UTF-8.
#include "Core/Platform/PlatformError.h"

namespace Platform {

typedef int64 SocketHandle;
constexpr SocketHandle kInvalidSocket = -1;

// Name resolution fails without an errno; its outcomes get codes of their own,
// clear of the system's error numbers.
constexpr int32 kSocketErrorHostNotFound = 11001;  // the name does not exist
constexpr int32 kSocketErrorTryAgain = 11002;      // temporary failure, e.g. no DNS server
constexpr int32 kSocketErrorNoRecovery = 11003;    // permanent resolver failure
constexpr int32 kSocketErrorNoData = 11004;        // the name has no IPv4 address

// One resolved address of a list made by ResolveTcpAddresses.
struct SocketAddress;

// The IPv4 stream (TCP) addresses of host and service, in the resolver's order.
// The list is freed with FreeSocketAddresses.
Error ResolveTcpAddresses(const char* host, const char* service, SocketAddress*& first);
const SocketAddress* NextSocketAddress(const SocketAddress* address);
void FreeSocketAddresses(SocketAddress* first);

// A socket of the address's family, type and protocol.
Error CreateSocket(const SocketAddress* address, SocketHandle& out);
Error ConnectSocket(SocketHandle sock, const SocketAddress* address);
// One send call (writing to a connection the peer has closed is an error, not
// a signal). `sent` may be less than size.
Error SendSocket(SocketHandle sock, const void* data, size_t size, size_t& sent);
// One receive call; 0 bytes means the peer closed the connection.
Error ReceiveSocket(SocketHandle sock, void* buffer, size_t size, size_t& received);
// Ends the sending direction; the peer reads end of stream.
Error ShutdownSocketSend(SocketHandle sock);
Error CloseSocket(SocketHandle sock);

// A listening TCP socket on 127.0.0.1 only; port 0 picks a free port. The
// port actually bound is returned in boundPort.
Error ListenLoopback(uint16 port, SocketHandle& out, uint16& boundPort);
Error AcceptSocket(SocketHandle listener, SocketHandle& out);
// Whether a receive (or an accept) would not block, waiting up to timeoutMS.
Error WaitReadable(SocketHandle sock, int32 timeoutMS, bool& readable);

// The text for a socket error code, resolver codes included. UTF-8,
// zero-terminated; false when there is none.
bool SocketErrorText(int32 code, char* buffer, size_t size);

}  // namespace Platform
