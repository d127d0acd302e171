// The socket's contract on every system it is built for: a datagram over
// loopback, the Windows Sockets codes of a timeout, a name without an address
// and a closed port.
#include "snmp/udp_socket.h"

#include <string>

#include <gtest/gtest.h>

#include "support/under_wine.h"

namespace zanrip {
namespace {

using testing::UnderWine;

class UdpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { SocketStartup(); }
  void TearDown() override { SocketCleanup(); }
};

TEST_F(UdpSocketTest, DatagramOverLoopbackBothWays) {
  TUDPSocket agent;
  agent.Bind("127.0.0.1", "0");
  ASSERT_EQ(agent.LastError(), 0);
  const std::string agentPort = std::to_string(agent.LocalPort());

  TUDPSocket client;
  client.Connect("127.0.0.1", agentPort);
  ASSERT_EQ(client.LastError(), 0);
  const std::string request("request\0with NUL", 16);
  client.SendDatagram(request);
  ASSERT_EQ(client.LastError(), 0);

  EXPECT_EQ(agent.RecvDatagram(5000), request);
  ASSERT_EQ(agent.LastError(), 0);
  EXPECT_EQ(agent.RemoteAddressText(), "127.0.0.1");
  EXPECT_FALSE(agent.ReceivedFromRemote());  // no remote end set

  agent.Connect("127.0.0.1", std::to_string(client.LocalPort()));
  agent.SendDatagram("answer");
  EXPECT_EQ(client.RecvDatagram(5000), "answer");
  EXPECT_EQ(client.LastError(), 0);
  EXPECT_TRUE(client.ReceivedFromRemote());
}

TEST_F(UdpSocketTest, WindowsSocketsCodes) {
  TUDPSocket socket;
  socket.Bind("127.0.0.1", "0");
  ASSERT_EQ(socket.LastError(), 0);
  EXPECT_EQ(socket.RecvDatagram(50), "");
  EXPECT_EQ(socket.LastError(), TUDPSocket::kErrTimedOut);

  // A numeric address of the other family: no name service is asked.
  TUDPSocket v4;
  v4.Bind("127.0.0.1", "0");
  v4.Connect("::1", "161");
  EXPECT_EQ(v4.LastError(), TUDPSocket::kErrHostNotFound);
  v4.SendDatagram("x");
  EXPECT_NE(v4.LastError(), 0);  // no remote end
}

TEST_F(UdpSocketTest, ClosedPortEndsTheWaitAtOnce) {
  if (UnderWine()) GTEST_SKIP() << testing::kWineHasNoPortUnreachable;
  // A port that was just free: bound, then closed again.
  std::string port;
  {
    TUDPSocket probe;
    probe.Bind("127.0.0.1", "0");
    ASSERT_EQ(probe.LastError(), 0);
    port = std::to_string(probe.LocalPort());
  }
  TUDPSocket client;
  client.Connect("127.0.0.1", port);
  client.SendDatagram("anyone?");
  ASSERT_EQ(client.LastError(), 0);
  EXPECT_EQ(client.RecvDatagram(20000), "");
  EXPECT_EQ(client.LastError(), TUDPSocket::kErrConnReset);
}

}  // namespace
}  // namespace zanrip
