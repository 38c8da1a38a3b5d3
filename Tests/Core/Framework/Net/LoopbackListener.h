#pragma once
// A TCP listener on 127.0.0.1 with a port the system picks, for tests that
// need a real peer. It accepts one connection and reads from it; everything
// it opened is closed when it goes away.
#include <gtest/gtest.h>

#include <string>

#include "Core/Platform/Socket.h"

class LoopbackListener {
 public:
  // Long enough never to matter on a working machine; only stops a broken
  // test from hanging.
  static constexpr int32 kPatienceMS = 20000;

  LoopbackListener() {
    Platform::Error error = Platform::ListenLoopback(0, listener, port);
    EXPECT_FALSE(error.Failed()) << error.call << " " << error.code;
  }
  ~LoopbackListener() {
    CloseConnection();
    if (listener != Platform::kInvalidSocket) Platform::CloseSocket(listener);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16 Port() const { return port; }

  bool Accept() {
    bool ready = false;
    Platform::WaitReadable(listener, kPatienceMS, ready);
    if (!ready) return false;
    return !Platform::AcceptSocket(listener, connection).Failed();
  }

  void CloseConnection() {
    if (connection != Platform::kInvalidSocket) Platform::CloseSocket(connection);
    connection = Platform::kInvalidSocket;
  }

  // Whether bytes (or the end of the stream) are waiting right now.
  bool HasPendingData() {
    bool ready = false;
    Platform::WaitReadable(connection, 0, ready);
    return ready;
  }

  // Reads until `count` bytes arrived or the peer closed.
  std::string Receive(size_t count) {
    std::string data;
    char buffer[4096];
    while (data.size() < count) {
      bool ready = false;
      Platform::WaitReadable(connection, kPatienceMS, ready);
      if (!ready) break;
      size_t want = count - data.size() < sizeof(buffer) ? count - data.size() : sizeof(buffer);
      size_t got = 0;
      if (Platform::ReceiveSocket(connection, buffer, want, got).Failed() || got == 0) break;
      data.append(buffer, got);
    }
    return data;
  }

  // Everything until the peer closes the connection.
  std::string ReceiveAll() { return Receive(size_t(-1)); }

  bool Send(const std::string& data) {
    size_t sent = 0;
    return !Platform::SendSocket(connection, data.data(), data.size(), sent).Failed() &&
           sent == data.size();
  }

 private:
  Platform::SocketHandle listener = Platform::kInvalidSocket;
  Platform::SocketHandle connection = Platform::kInvalidSocket;
  uint16 port = 0;
};
