// The port driver over the built-in modem on loopback: a dial, every byte value both ways
// through the rings, and the remote's close seen as NO CARRIER and the carrier's loss.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "platform/modem/built_in_modem.h"
#include "serial/simple_event_loop.h"
#include "serial/serial_port.h"
#include "support/loopback.h"

namespace korvelt {
namespace {

class ModemLineTest : public ::testing::Test {
 protected:
  ModemLineTest()
      : port(loop, loop.clock, [this](int) { return CreateBuiltInModem(environment); },
             SerialPort::Servicing::kIoThread) {}
  ~ModemLineTest() override {
    if (server >= 0) close(server);
  }

  // Reads through the driver until `text` has arrived or two seconds passed.
  std::string ReceiveUntil(const std::string& text, size_t atLeast = 0) {
    int64_t deadline = loop.clock.MonotonicMs() + 2000;
    while (loop.clock.MonotonicMs() < deadline) {
      uint8_t byte;
      while (port.ReceiveByte(byte)) received.push_back(static_cast<char>(byte));
      if (received.size() >= atLeast && received.find(text) != std::string::npos) break;
      loop.WaitForEvent(50);
    }
    return received;
  }

  FakeEnvironment environment;
  testing::SimpleEventLoop loop;
  SerialPort port;
  testing::LoopbackListener listener;
  int server = -1;
  std::string received;
};

TEST_F(ModemLineTest, DialCarriesEveryByteAndTheRemoteCloseDropsCarrier) {
  port.SetHandshake(Handshake::kNone);
  ASSERT_TRUE(port.OpenPort(1, 38400, 'N', 8, 1)) << port.LastOpenError();
  EXPECT_FALSE(port.CarrierDetect(1));
  port.SendString("ATE0DT raw://127.0.0.1:" + std::to_string(listener.port) + "\r");
  pollfd incoming{listener.fd, POLLIN, 0};
  ASSERT_EQ(poll(&incoming, 1, 2000), 1);
  server = listener.Accept();
  EXPECT_NE(ReceiveUntil("CONNECT").find("CONNECT"), std::string::npos) << received;
  ReceiveUntil("\r\n", received.find("CONNECT") + 9);
  EXPECT_TRUE(port.CarrierDetect(1));

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  received.clear();
  ASSERT_EQ(send(server, all.data(), all.size(), 0), 256);
  ReceiveUntil(all);
  EXPECT_EQ(received.size(), 256u);
  EXPECT_TRUE(received == all);

  port.SendString(all);
  std::string atServer;
  while (atServer.size() < all.size()) {
    pollfd readable{server, POLLIN, 0};
    if (poll(&readable, 1, 2000) != 1) break;
    char buffer[512];
    ssize_t n = recv(server, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    atServer.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(atServer == all) << atServer.size() << " bytes reached the server";

  received.clear();
  close(server);
  server = -1;
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos) << received;
  EXPECT_FALSE(port.CarrierDetect(1));
  port.ClosePort(true);
}

}  // namespace
}  // namespace korvelt
