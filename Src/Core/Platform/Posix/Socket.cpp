/*
 * Wraps POSIX sockets for IPv4 TCP: resolving a host into a list of addresses; creating,
 * connecting, sending on, receiving from, shutting down and closing sockets; a loopback listener;
 * and a wait for readability. A SocketAddress is an addrinfo node that getaddrinfo returned, so
 * callers walk the list with NextSocketAddress and pass each node to CreateSocket and
 * ConnectSocket. The first node must go back to FreeSocketAddresses. Each call returns an Error
 * built from errno, or from a resolver code mapped onto the kSocketError values. The blocking
 * calls retry when a signal interrupts them.
 */
#include "Core/Platform/Socket.h"

#include <cerrno>
#include <cstdio>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

addrinfo* ToAddrInfo(SocketAddress* address) { return reinterpret_cast<addrinfo*>(address); }
const addrinfo* ToAddrInfo(const SocketAddress* address) {
  return reinterpret_cast<const addrinfo*>(address);
}

int32 ResolverErrorCode(int result) {
  switch (result) {
    case EAI_NONAME: return kSocketErrorHostNotFound;
    case EAI_AGAIN: return kSocketErrorTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA: return kSocketErrorNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kSocketErrorNoData;
#endif
    // EAI_SYSTEM means the cause is in errno; when errno is zero, the generic no-recovery code is
    // used instead.
    case EAI_SYSTEM: return errno != 0 ? errno : kSocketErrorNoRecovery;
    case EAI_MEMORY: return ENOMEM;
    default: return kSocketErrorNoRecovery;
  }
}

}  // namespace

Error ResolveTcpAddresses(const char* host, const char* service, SocketAddress*& first) {
  first = nullptr;
  addrinfo hints = {};
  // The hints limit the results to IPv4 stream addresses over TCP.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  int result = ::getaddrinfo(host, service, &hints, &list);
  if (result != 0) return Error{ResolverErrorCode(result), "getaddrinfo"};
  first = reinterpret_cast<SocketAddress*>(list);
  return Error::Ok();
}

const SocketAddress* NextSocketAddress(const SocketAddress* address) {
  return address ? reinterpret_cast<const SocketAddress*>(ToAddrInfo(address)->ai_next) : nullptr;
}

void FreeSocketAddresses(SocketAddress* first) {
  if (first) ::freeaddrinfo(ToAddrInfo(first));
}

Error CreateSocket(const SocketAddress* address, SocketHandle& out) {
  out = kInvalidSocket;
  const addrinfo* info = ToAddrInfo(address);
  // SOCK_CLOEXEC keeps the descriptor out of any program started through exec.
  int fd = ::socket(info->ai_family, info->ai_socktype | SOCK_CLOEXEC, info->ai_protocol);
  if (fd < 0) return LastError("socket");
  out = fd;
  return Error::Ok();
}

Error ConnectSocket(SocketHandle sock, const SocketAddress* address) {
  const addrinfo* info = ToAddrInfo(address);
  if (::connect(int(sock), info->ai_addr, info->ai_addrlen) != 0) return LastError("connect");
  return Error::Ok();
}

Error SendSocket(SocketHandle sock, const void* data, size_t size, size_t& sent) {
  sent = 0;
  ssize_t result;
  do {
    // MSG_NOSIGNAL turns a send to a peer that has closed into an EPIPE error rather than a
    // SIGPIPE that would end the process. A partial send is reported through sent and is not
    // retried here.
    result = ::send(int(sock), data, size, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return LastError("send");
  sent = size_t(result);
  return Error::Ok();
}

Error ReceiveSocket(SocketHandle sock, void* buffer, size_t size, size_t& received) {
  received = 0;
  ssize_t result;
  do {
    result = ::recv(int(sock), buffer, size, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return LastError("recv");
  // Zero bytes received without an error means the peer has shut down its sending side.
  received = size_t(result);
  return Error::Ok();
}

Error ShutdownSocketSend(SocketHandle sock) {
  if (::shutdown(int(sock), SHUT_WR) != 0) return LastError("shutdown");
  return Error::Ok();
}

Error CloseSocket(SocketHandle sock) {
  // The descriptor is gone even when close reports EINTR: never retry.
  if (::close(int(sock)) != 0 && errno != EINTR) return LastError("close");
  return Error::Ok();
}

Error ListenLoopback(uint16 port, SocketHandle& out, uint16& boundPort) {
  out = kInvalidSocket;
  boundPort = 0;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return LastError("socket");
  int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char* failed = nullptr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    failed = "bind";
  } else if (::listen(fd, SOMAXCONN) != 0) {
    failed = "listen";
  } else {
    socklen_t length = sizeof(address);
    // With port 0 the kernel picks a free port, so the port actually bound is read back from the
    // socket.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      failed = "getsockname";
  }
  if (failed) {
    // The error is captured before close, which could change errno.
    Error error = LastError(failed);
    ::close(fd);
    return error;
  }
  boundPort = ntohs(address.sin_port);
  out = fd;
  return Error::Ok();
}

Error AcceptSocket(SocketHandle listener, SocketHandle& out) {
  out = kInvalidSocket;
  int fd;
  do {
    fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastError("accept");
  out = fd;
  return Error::Ok();
}

Error WaitReadable(SocketHandle sock, int32 timeoutMS, bool& readable) {
  readable = false;
  pollfd entry = {};
  entry.fd = int(sock);
  entry.events = POLLIN;
  int result;
  do {
    result = ::poll(&entry, 1, timeoutMS);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return LastError("poll");
  // Zero from poll means the timeout passed with nothing to read; a negative timeoutMS waits
  // without limit.
  readable = result > 0;
  return Error::Ok();
}

bool SocketErrorText(int32 code, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  const char* text = nullptr;
  switch (code) {
    case kSocketErrorHostNotFound: text = ::gai_strerror(EAI_NONAME); break;
    case kSocketErrorTryAgain: text = ::gai_strerror(EAI_AGAIN); break;
    case kSocketErrorNoRecovery: text = ::gai_strerror(EAI_FAIL); break;
#ifdef EAI_NODATA
    case kSocketErrorNoData: text = ::gai_strerror(EAI_NODATA); break;
#else
    case kSocketErrorNoData: text = "No address associated with hostname"; break;
#endif
    // Any other code is taken as an errno value.
    default: return ErrorText(code, buffer, size);
  }
  if (!text || !*text) return false;
  std::snprintf(buffer, size, "%s", text);
  return true;
}

}  // namespace Platform
