// The port driver over the built-in modem on loopback: a dial, every byte value both ways
// through the rings, the remote's close seen as NO CARRIER and the carrier's loss, and a
// telnet board that sees no flow-control byte of ours, the window's size and whole keys.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/fake_platform.h"
#include "platform/modem/built_in_modem.h"
#include "serial/serial_port.h"
#include "serial/simple_event_loop.h"
#include "support/loopback.h"

namespace korvelt {
namespace {

class ModemLineTest : public ::testing::Test {
 protected:
  ModemLineTest()
      : port(
            loop, loop.clock, [this](int) { return CreateBuiltInModem(environment); },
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

  // Reads through the driver until count bytes have come or the time is up.
  void ReceiveAtLeast(size_t count, int ms = 2000) {
    int64_t deadline = loop.clock.MonotonicMs() + ms;
    while (received.size() < count && loop.clock.MonotonicMs() < deadline) {
      uint8_t buffer[4096];
      size_t n = port.ReceiveBytes(buffer, sizeof buffer);
      received.append(reinterpret_cast<const char*>(buffer), n);
      if (n == 0) loop.WaitForEvent(50);
    }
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

// A telnet board on the accepted socket: asks for NAWS, as BBSes do, and keeps every segment it reads
// as it arrived, read by a thread of its own so that segments are not merged by waiting.
class TelnetBoard {
 public:
  static constexpr char kIac = '\xFF', kDo = '\xFD', kSb = '\xFA', kNaws = '\x1F';

  explicit TelnetBoard(int fd) : fd_(fd), reader_([this] { Read(); }) {
    const char askWindow[] = {kIac, kDo, kNaws};
    send(fd_, askWindow, sizeof askWindow, MSG_NOSIGNAL);
  }
  ~TelnetBoard() {
    stop_ = true;
    reader_.join();
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> Segments() {
    std::lock_guard lock(mutex_);
    return segments_;
  }
  // Every window size the caller reported, as columns x rows.
  std::vector<std::pair<int, int>> WindowSizes() {
    std::string all = Received();
    std::vector<std::pair<int, int>> sizes;
    const std::string start{kIac, kSb, kNaws};
    for (size_t at = all.find(start); at != std::string::npos && at + 7 <= all.size(); at = all.find(start, at + 1)) {
      auto byte = [&](size_t i) { return static_cast<unsigned char>(all[at + 3 + i]); };
      sizes.emplace_back(byte(0) * 256 + byte(1), byte(2) * 256 + byte(3));
    }
    return sizes;
  }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

 private:
  void Read() {
    while (!stop_) {
      pollfd readable{fd_, POLLIN, 0};
      if (poll(&readable, 1, 10) != 1) continue;
      char buffer[65536];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      std::string segment(buffer, static_cast<size_t>(n));
      std::lock_guard lock(mutex_);
      received_ += segment;
      segments_.push_back(std::move(segment));
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::vector<std::string> segments_;
  std::thread reader_;
};

class TelnetCallTest : public ModemLineTest {
 protected:
  // Dials the listener as a telnet host with the modem's echo as given.
  void Dial(bool echo) {
    port.SetHandshake(Handshake::kNone);
    ASSERT_TRUE(port.OpenPort(1, 38400, 'N', 8, 1)) << port.LastOpenError();
    port.SendString(std::string(echo ? "ATE1" : "ATE0") + "DT 127.0.0.1:" + std::to_string(listener.port) + "\r");
    pollfd incoming{listener.fd, POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, 2000), 1);
    server = listener.Accept();
    board = std::make_unique<TelnetBoard>(server);
    ASSERT_NE(ReceiveUntil("CONNECT").find("CONNECT"), std::string::npos) << received;
    ReceiveUntil("\r\n", received.find("CONNECT") + 9);
    ASSERT_TRUE(port.CarrierDetect(1));
    received.clear();
  }
  void TearDown() override {
    board.reset();
    port.ClosePort(true);
  }
  std::unique_ptr<TelnetBoard> board;
};

TEST_F(TelnetCallTest, NoXoffOrXonReachesTheBoardWhileTheProgramFallsBehindAndCatchesUp) {
  Dial(true);
  std::string screen;
  for (int i = 0; i < 300 * 1024; ++i) screen.push_back(static_cast<char>('A' + i % 26));
  std::thread sender([&] { send(server, screen.data(), screen.size(), MSG_NOSIGNAL); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a question on screen: nothing is read
  ReceiveAtLeast(screen.size());
  sender.join();
  EXPECT_EQ(received.size(), screen.size());
  EXPECT_TRUE(received == screen) << "the pause loses nothing";
  port.SendString("\x13");  // Ctrl-S typed by the user is a key like any other
  ASSERT_TRUE(board->WaitFor([&] { return board->Received().find('\x13') != std::string::npos; }));
  std::string atBoard = board->Received();
  EXPECT_EQ(std::count(atBoard.begin(), atBoard.end(), '\x13'), 1);
  EXPECT_EQ(std::count(atBoard.begin(), atBoard.end(), '\x11'), 0);

  // Once the call is over the modem echoes what it is sent: none of it is ours.
  received.clear();
  shutdown(server, SHUT_RDWR);
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos) << received;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ReceiveAtLeast(received.size() + 1, 200);  // whatever came late
  EXPECT_EQ(received.find_first_of("\x11\x13"), std::string::npos) << ::testing::PrintToString(received);
}

TEST_F(TelnetCallTest, TheBoardLearnsTheWindowSizeAndEachChangeOfIt) {
  port.SetWindowSize(80, 24);  // the status bar is on
  Dial(false);
  ASSERT_TRUE(board->WaitFor([&] { return !board->WindowSizes().empty(); }));
  EXPECT_EQ(board->WindowSizes().back(), std::make_pair(80, 24));
  port.SetWindowSize(80, 25);  // ALT-R takes it off
  ASSERT_TRUE(board->WaitFor([&] { return board->WindowSizes().size() >= 2; }));
  EXPECT_EQ(board->WindowSizes(), (std::vector<std::pair<int, int>>{{80, 24}, {80, 25}}));
}

TEST_F(TelnetCallTest, EachCursorKeyReachesTheBoardInOneSegment) {
  Dial(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the negotiation is over
  size_t before = board->Segments().size();
  const std::string down = "\x1B[B";
  for (int i = 0; i < 40; ++i) {
    port.SendString(down);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(board->WaitFor([&] { return board->Received().size() >= 40 * down.size(); }));
  std::vector<std::string> segments = board->Segments();
  for (size_t i = before; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    EXPECT_EQ(segment.size() % down.size(), 0u) << ::testing::PrintToString(segment);
    EXPECT_EQ(segment.substr(0, down.size()), down) << ::testing::PrintToString(segment);
  }
}

}  // namespace
}  // namespace korvelt
