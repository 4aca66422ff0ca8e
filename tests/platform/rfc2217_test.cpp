// The network serial port: its COM-PORT-OPTION engine byte by byte, and the line against
// a small scripted server on loopback that answers and sends modem-state notifications.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "platform/network_serial_line.h"
#include "platform/rfc2217_engine.h"
#include "support/loopback.h"

namespace korvelt {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet_byte;

// IAC SB COM-PORT-OPTION command value IAC SE, an IAC in the value doubled.
Bytes Command(uint8_t command, Bytes value) {
  Bytes bytes{kIac, kSb, kComPort, command};
  for (uint8_t byte : value) {
    bytes.push_back(byte);
    if (byte == kIac) bytes.push_back(byte);
  }
  bytes.insert(bytes.end(), {kIac, kSe});
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Feed(Rfc2217Engine& engine, const Bytes& bytes) {
  Bytes data;
  for (uint8_t byte : bytes) engine.Receive(&byte, 1, data);  // one at a time: any split is the same
  return data;
}

const LineParameters k7E1{2400, 'E', 7, 1};

// The port's state as it goes out once the server takes the option.
Bytes PortState(uint8_t flow) {
  return Concat({Command(com_port::kSetBaudRate, {0, 0, 0x09, 0x60}), Command(com_port::kSetDataSize, {7}),
                 Command(com_port::kSetParity, {3}), Command(com_port::kSetStopSize, {1}),
                 Command(com_port::kSetControl, {flow}), Command(com_port::kSetControl, {com_port::kDtrOn}),
                 Command(com_port::kSetControl, {com_port::kRtsOn}), Command(com_port::kSetLineStateMask, {0}),
                 Command(com_port::kSetModemStateMask, {0xFF})});
}

TEST(Rfc2217EngineTest, AsksForTheOptionAndSendsThePortOnceAgreed) {
  Rfc2217Engine engine;
  engine.Start(k7E1, true, true);
  engine.SetDtr(true);  // before the server agrees: only remembered
  EXPECT_EQ(engine.TakeOutput(), (Bytes{kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead, kIac,
                                        kDo, kSuppressGoAhead, kIac, kWill, kComPort}));
  EXPECT_TRUE(Feed(engine, {kIac, kDo, kComPort, kIac, kDo, kBinary, kIac, kWill, kBinary}).empty());
  EXPECT_TRUE(engine.ComPortAgreed());
  EXPECT_EQ(engine.TakeOutput(), PortState(com_port::kNoFlowControl));
  // Asked again, the option is not answered again.
  Feed(engine, {kIac, kDo, kComPort});
  EXPECT_TRUE(engine.TakeOutput().empty());
}

TEST(Rfc2217EngineTest, CommandsForSettingsLinesAndBreak) {
  Rfc2217Engine engine;
  engine.Start(LineParameters{}, true, true);
  Feed(engine, {kIac, kDo, kComPort});
  engine.TakeOutput();
  struct Case {
    std::function<void()> act;
    Bytes expected;
  } cases[] = {
      {[&] { engine.SetDtr(false); }, Command(com_port::kSetControl, {com_port::kDtrOff})},
      {[&] { engine.SetRts(false); }, Command(com_port::kSetControl, {com_port::kRtsOff})},
      {[&] { engine.SetBreak(true); }, Command(com_port::kSetControl, {com_port::kBreakOn})},
      {[&] { engine.SetBreak(false); }, Command(com_port::kSetControl, {com_port::kBreakOff})},
      {[&] {
         engine.SetParameters(LineParameters{57600, 'O', 8, 2, true});
       },
       Concat({Command(com_port::kSetBaudRate, {0, 0, 0xE1, 0x00}), Command(com_port::kSetDataSize, {8}),
               Command(com_port::kSetParity, {2}), Command(com_port::kSetStopSize, {2}),
               Command(com_port::kSetControl, {com_port::kHardwareFlowControl})})},
  };
  for (Case& c : cases) {
    c.act();
    EXPECT_EQ(engine.TakeOutput(), c.expected);
  }
}

TEST(Rfc2217EngineTest, ModemStateNotificationsAndData) {
  Rfc2217Engine engine;
  engine.Start(LineParameters{}, true, true);
  EXPECT_FALSE(engine.ReportedLines().has_value());
  const uint8_t kNotify = com_port::kServerOffset + com_port::kNotifyModemState;
  // Before the server has taken the option its subnegotiations mean nothing.
  EXPECT_EQ(Feed(engine, Concat({{'a'}, Command(kNotify, {0xB0}), {'b'}})), (Bytes{'a', 'b'}));
  EXPECT_FALSE(engine.ReportedLines().has_value());
  Feed(engine, {kIac, kDo, kComPort});
  struct Case {
    uint8_t state;
    ModemLines lines;
  } cases[] = {
      {0xB0, {true, true, true, false}},    {0x30, {false, true, true, false}},
      {0x40, {false, false, false, true}},  {0xFF, {true, true, true, true}},  // 0FFh doubled in the notification
      {0x00, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    Bytes data = Feed(engine, Concat({{'a'}, Command(kNotify, {c.state}), {'b'}}));
    EXPECT_EQ(data, (Bytes{'a', 'b'}));
    ASSERT_TRUE(engine.ReportedLines().has_value());
    ModemLines lines = *engine.ReportedLines();
    EXPECT_EQ(lines.carrierDetect, c.lines.carrierDetect) << int(c.state);
    EXPECT_EQ(lines.dataSetReady, c.lines.dataSetReady) << int(c.state);
    EXPECT_EQ(lines.clearToSend, c.lines.clearToSend) << int(c.state);
    EXPECT_EQ(lines.ringIndicator, c.lines.ringIndicator) << int(c.state);
  }
  // IAC doubled both ways; other options refused once; an endless subnegotiation is bounded.
  EXPECT_EQ(Feed(engine, {'x', kIac, kIac, 'y'}), (Bytes{'x', 0xFF, 'y'}));
  engine.TakeOutput();
  Feed(engine, {kIac, kDo, 24, kIac, kWill, 1});
  EXPECT_EQ(engine.TakeOutput(), (Bytes{kIac, kWont, 24, kIac, kDont, 1}));
  Bytes flood{kIac, kSb, kComPort, kNotify};
  flood.insert(flood.end(), 10000, 0x80);
  flood.insert(flood.end(), {kIac, kSe, 'z'});
  EXPECT_EQ(Feed(engine, flood), (Bytes{'z'}));
  EXPECT_FALSE(engine.ReportedLines()->carrierDetect);
  const uint8_t out[] = {'p', 0xFF, 'q'};
  engine.Send(out, sizeof out);
  EXPECT_EQ(engine.TakeOutput(), (Bytes{'p', 0xFF, 0xFF, 'q'}));
}

TEST(Rfc2217EngineTest, CarriageReturnOutsideBinaryMode) {
  Rfc2217Engine engine;
  engine.Start(LineParameters{}, true, true);
  engine.TakeOutput();
  const uint8_t cr[] = {'\r'};
  engine.Send(cr, 1);
  EXPECT_EQ(engine.TakeOutput(), (Bytes{'\r', 0}));
  EXPECT_EQ(Feed(engine, {'\r', 0, 'a'}), (Bytes{'\r', 'a'}));
  Feed(engine, {kIac, kDo, kBinary, kIac, kWill, kBinary});
  engine.TakeOutput();
  engine.Send(cr, 1);
  EXPECT_EQ(engine.TakeOutput(), (Bytes{'\r'}));
  EXPECT_EQ(Feed(engine, {'\r', 0}), (Bytes{'\r', 0}));
}

// --- the line against a scripted server ---

// Reads from the server's socket until `want` has come in (or two seconds pass), the
// line served meanwhile.
bool ServerReads(NetworkSerialLine& line, int fd, Bytes& got, const Bytes& want) {
  for (int round = 0; round < 200; ++round) {
    line.GetModemLines();
    if (std::search(got.begin(), got.end(), want.begin(), want.end()) != got.end()) return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    uint8_t buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.insert(got.end(), buffer, buffer + n);
  }
  return false;
}

void ServerSends(int fd, const Bytes& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
}

// Serves the line until `done` says so or two seconds pass.
template <typename Done>
bool LineUntil(NetworkSerialLine& line, Bytes& data, Done done) {
  for (int round = 0; round < 200; ++round) {
    uint8_t buffer[256];
    long n = line.Read(buffer, sizeof buffer);
    if (n > 0) data.insert(data.end(), buffer, buffer + n);
    if (done()) return true;
    pollfd p{line.PollFd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

TEST(NetworkSerialLineTest, ScriptedServerSettingsDataAndModemState) {
  testing::LoopbackListener listener;
  NetworkSerialLine line("127.0.0.1", listener.port);
  ASSERT_TRUE(line.Open(k7E1));
  int server = listener.Accept();
  ASSERT_GE(server, 0);
  Bytes fromLine;
  ASSERT_TRUE(ServerReads(line, server, fromLine, {kIac, kWill, kComPort}));
  ServerSends(server, {kIac, kDo, kComPort, kIac, kDo, kBinary, kIac, kWill, kBinary});
  EXPECT_TRUE(ServerReads(line, server, fromLine, PortState(com_port::kNoFlowControl)));

  // Before any notification: DSR and CTS on, no carrier (what a bare port shows).
  Bytes data;
  ModemLines lines = line.GetModemLines();
  EXPECT_TRUE(lines.dataSetReady && lines.clearToSend && !lines.carrierDetect);

  const uint8_t kNotify = com_port::kServerOffset + com_port::kNotifyModemState;
  ServerSends(server, Concat({Command(kNotify, {0xB0}), {'h', 'i', kIac, kIac}}));
  EXPECT_TRUE(LineUntil(line, data, [&] { return data.size() == 3 && line.GetModemLines().carrierDetect; }));
  EXPECT_EQ(data, (Bytes{'h', 'i', 0xFF}));
  ServerSends(server, Command(kNotify, {0x70}));
  EXPECT_TRUE(LineUntil(line, data, [&] { return line.GetModemLines().ringIndicator; }));
  EXPECT_FALSE(line.GetModemLines().carrierDetect);

  const uint8_t typed[] = {'o', 'k', 0xFF};
  EXPECT_EQ(line.Write(typed, sizeof typed), 3);
  line.SetBreak(true);
  line.SetBreak(false);
  line.SetDtr(false);
  EXPECT_TRUE(ServerReads(line, server, fromLine,
                          Concat({{'o', 'k', kIac, kIac},
                                  Command(com_port::kSetControl, {com_port::kBreakOn}),
                                  Command(com_port::kSetControl, {com_port::kBreakOff}),
                                  Command(com_port::kSetControl, {com_port::kDtrOff})})));

  // The server goes: every line drops and the reason is kept.
  close(server);
  EXPECT_TRUE(LineUntil(line, data, [&] { return !line.GetModemLines().dataSetReady; }));
  EXPECT_FALSE(line.LastError().empty());
}

TEST(NetworkSerialLineTest, RefusedConnectionShowsNoModem) {
  uint16_t port = 0;
  {
    testing::LoopbackListener closed;
    port = closed.port;
  }
  NetworkSerialLine line("127.0.0.1", port);
  ASSERT_TRUE(line.Open(LineParameters{}));
  Bytes data;
  EXPECT_TRUE(LineUntil(line, data, [&] { return !line.GetModemLines().dataSetReady; }));
  EXPECT_NE(line.LastError().find("cannot connect"), std::string::npos) << line.LastError();
}

}  // namespace
}  // namespace korvelt
