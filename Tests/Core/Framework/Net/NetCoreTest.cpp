// Sockets and the network stream against a real listener on 127.0.0.1:
// coalescing of small writes, sends when due, failures that must stay quiet
// or survivable, and the fatal misuse cases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Core/Framework/Net/Stream_Network.h"
#include "LoopbackListener.h"
#include "Support/ExpectFatal.h"

namespace {

std::string Pattern(size_t size, char seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = char(seed + i * 13);
  return bytes;
}

// A connected stream whose next small writes are within a second of a send:
// a first full buffer goes out at once and sets the time of the last send.
class ConnectedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    stream = new Stream_Network(_("OutputStream"), _("127.0.0.1"), listener.Port());
    ASSERT_TRUE(stream->IsValid());
    ASSERT_TRUE(listener.Accept());
    std::string first = Pattern(kNetSendThreshold, 'p');
    ASSERT_EQ(stream->Write(first.data(), first.size()), first.size());
    ASSERT_EQ(Net_BufferedCount(stream->GetSocket()), 0);
    ASSERT_EQ(listener.Receive(first.size()), first);
  }
  void TearDown() override { delete stream; }

  LoopbackListener listener;
  Stream_Network* stream = nullptr;
};

TEST_F(ConnectedStream, SmallWritesWaitUntilBufferReachesThreshold) {
  std::string sent;
  for (char seed : {'a', 'b', 'c'}) {
    std::string piece = Pattern(100, seed);
    EXPECT_EQ(stream->Write(piece.data(), piece.size()), 100u);
    sent += piece;
  }
  EXPECT_EQ(Net_BufferedCount(stream->GetSocket()), 300);
  EXPECT_FALSE(listener.HasPendingData());

  std::string rest = Pattern(kNetSendThreshold - 300, 'z');
  EXPECT_EQ(stream->Write(rest.data(), rest.size()), rest.size());
  sent += rest;
  EXPECT_EQ(Net_BufferedCount(stream->GetSocket()), 0);
  EXPECT_EQ(listener.Receive(sent.size()), sent);
}

TEST_F(ConnectedStream, FlushAndDestructionSendWhatWaits) {
  std::string first = Pattern(250, 'f');
  stream->Write(first.data(), first.size());
  EXPECT_FALSE(listener.HasPendingData());
  stream->Flush();
  EXPECT_EQ(Net_BufferedCount(stream->GetSocket()), 0);
  EXPECT_EQ(listener.Receive(first.size()), first);

  std::string last = Pattern(70, 'l');
  stream->Write(last.data(), last.size());
  delete stream;
  stream = nullptr;
  // Everything, then the end of the stream.
  EXPECT_EQ(listener.ReceiveAll(), last);
}

TEST_F(ConnectedStream, WriteMoreThanASecondAfterLastSendGoesOutAtOnce) {
  std::this_thread::sleep_for(std::chrono::milliseconds(kNetSendIntervalMS + 100));
  std::string piece = Pattern(10, 's');
  EXPECT_EQ(stream->Write(piece.data(), piece.size()), piece.size());
  EXPECT_EQ(Net_BufferedCount(stream->GetSocket()), 0);
  EXPECT_EQ(listener.Receive(piece.size()), piece);
}

TEST_F(ConnectedStream, LargeWriteArrivesWhole) {
  std::string big = Pattern(100000, 'B');
  EXPECT_EQ(stream->Write(big.data(), big.size()), big.size());
  EXPECT_EQ(listener.Receive(big.size()), big);
}

TEST_F(ConnectedStream, ReadsWhatThePeerSends) {
  ASSERT_TRUE(listener.Send("hello"));
  char buffer[16] = {};
  EXPECT_EQ(stream->Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  listener.CloseConnection();
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), 0u);  // end of stream
}

TEST_F(ConnectedStream, PeerGoneKeepsBytesThenDestructionDiscardsThem) {
  listener.CloseConnection();
  std::string piece = Pattern(kNetSendThreshold, 'g');
  // The first send after the peer left may still be taken by the kernel; a
  // later one fails once the reset has come back.
  bool failed = false;
  for (int32 i = 0; i < 1000 && !failed; ++i) {
    failed = stream->Write(piece.data(), piece.size()) == 0;
  }
  ASSERT_TRUE(failed);
  EXPECT_TRUE(stream->IsValid());
  EXPECT_GE(Net_BufferedCount(stream->GetSocket()), kNetSendThreshold);
  EXPECT_EQ(Net_Flush(const_cast<Socket&>(stream->GetSocket())), -1);
  delete stream;  // must neither assert nor send
  stream = nullptr;
}

TEST(NetCore, UnresolvableHostGivesInvalidSocketAndPrintsNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Socket sock = Net_Connect(_("no-such-host.invalid"), 27897);
  {
    Stream_Network stream(_("OutputStream"), _("no-such-host.invalid"), 27897);
    EXPECT_FALSE(stream.IsValid());
    EXPECT_EQ(stream.Write("x", 1), 0u);
    char c;
    EXPECT_EQ(stream.Read(&c, 1), 0u);
    stream.Flush();
  }
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sock.IsValid());
  EXPECT_EQ(sock.platformData, nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(NetCore, RefusedConnectionIsReportedAndInvalid) {
  uint16 closedPort;
  {
    LoopbackListener gone;
    closedPort = gone.Port();
  }
  testing::internal::CaptureStdout();
  Socket sock = Net_Connect(_("127.0.0.1"), closedPort);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(sock.IsValid());
  EXPECT_EQ(sock.platformData, nullptr);
  EXPECT_NE(out.find("## ERROR: Sockets: Connection refused"), std::string::npos) << out;
}

TEST(NetCore, InitAndShutdownPairAndMisuseIsFatal) {
  VX_EXPECT_FATAL(
      {
        Net_Init();
        Net_Init();
      },
      "initialized == false.*Already initialized");
  VX_EXPECT_FATAL(Net_Shutdown(), "initialized == true.*Not initialized");
  Net_Init();
  EXPECT_TRUE(Net_IsInitialized());
  Net_Shutdown();
  EXPECT_FALSE(Net_IsInitialized());
}

TEST(NetCore, SocketOperationsOnInvalidSocketAreFatal) {
  Socket none;
  char c = 0;
  VX_EXPECT_FATAL(Net_Send(none, &c, 1), "sock.IsValid\\(\\).*Invalid socket handle");
  VX_EXPECT_FATAL(Net_Receive(none, &c, 1), "sock.IsValid\\(\\).*Invalid socket handle");
  VX_EXPECT_FATAL(Net_Close(none), "sock.IsValid\\(\\).*Invalid socket handle");
  VX_EXPECT_FATAL(Net_Flush(none), "Invalid socket platformData");
}

TEST(NetCore, NetworkStreamHasNoPosition) {
  LoopbackListener listener;
  Stream_Network stream(_("OutputStream"), _("127.0.0.1"), listener.Port());
  ASSERT_TRUE(stream.IsValid());
  EXPECT_EQ(stream.GetMode(), StreamMode::kWrite);
  EXPECT_EQ(stream.GetEndian(), Endian::kLittle);
  VX_EXPECT_FATAL(stream.Seek(0, SeekOrigin::kBegin), "Unimplemented");
  VX_EXPECT_FATAL(stream.Tell(), "Unimplemented");
}

}  // namespace
