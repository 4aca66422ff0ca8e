// The port driver's rings, marks and flow control against a scripted line, in virtual time.
#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "serial/scripted_line.h"

namespace korvelt {
namespace {

using testing::ScriptedLine;

class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest()
      : port(
            platform.events, platform.clock,
            [this](int number) {
              auto line = std::make_unique<ScriptedLine>();
              lines[number - 1] = line.get();
              line->refuseOpen = refuse[number - 1];
              return line;
            },
            SerialPort::Servicing::kInEventLoop) {
    port.InitialiseDriver(4096, 4096, 0, 0, 0);
  }

  ScriptedLine& OpenLine(int number = 1, Handshake handshake = Handshake::kNone) {
    port.SetHandshake(handshake);
    EXPECT_TRUE(port.OpenPort(number, 2400, 'N', 8, 1));
    return *lines[number - 1];
  }
  void Serve() { platform.events.Delay(1); }
  // The program takes nothing for long enough that the driver lets the ring fill.
  void ReaderStops() { platform.events.Delay(SerialPort::kKeepUpMs + 1); }
  std::string ReadAll() {
    std::string bytes;
    uint8_t byte;
    while (port.ReceiveByte(byte)) bytes.push_back(static_cast<char>(byte));
    return bytes;
  }
  void ReadUntilCount(size_t count) {
    uint8_t byte;
    while (port.Snapshot().receiveCount > count) ASSERT_TRUE(port.ReceiveByte(byte));
  }

  FakePlatform platform;
  std::array<ScriptedLine*, 4> lines{};
  std::array<bool, 4> refuse{};
  SerialPort port;
};

TEST_F(SerialPortTest, MarksDeriveFromTheRingSize) {
  EXPECT_EQ(port.Snapshot().lowWater, 1023);
  EXPECT_EQ(port.Snapshot().highWater, 3069);
  EXPECT_EQ(port.Snapshot().xoffRepeat, 3681);
  port.InitialiseDriver(0, 0, 2000, 0, 100);
  EXPECT_EQ(port.Snapshot().highWater, 2000);
  EXPECT_EQ(port.Snapshot().lowWater, 100);
  EXPECT_EQ(port.Snapshot().xoffRepeat, 3681);
}

TEST_F(SerialPortTest, ConfigurePortTakesDefaultsForMinusOneAndIgnoresOtherPorts) {
  port.ConfigurePort(3, 0x3E8, 5, 0x0D);
  EXPECT_EQ(port.WorkingPortTable()[2], (PortAddress{0x3E8, 5, 0x0D}));
  port.ConfigurePort(2, -1, 7, -1);
  EXPECT_EQ(port.WorkingPortTable()[1], (PortAddress{0x2F8, 7, 0x0B}));
  auto before = port.WorkingPortTable();
  port.ConfigurePort(0, 1, 2, 3);
  port.ConfigurePort(5, 1, 2, 3);
  EXPECT_EQ(port.WorkingPortTable(), before);
  port.InitialiseDriver(4096, 4096, 0, 0, 0);
  EXPECT_EQ(port.WorkingPortTable(), kStandardPortTable);
}

TEST(EffectiveLineSpeed, FollowsTheSpeedTableAndTheDivisorLatch) {
  struct Case {
    long asked, runs;
  } cases[] = {{50, 110},      {110, 110},     {2400, 2400},   {9600, 9600},    {14400, 9600},  {4000, 9600},
               {19200, 19200}, {38400, 38400}, {57600, 57600}, {115200, 57600}, {28800, 28800}, {20000, 23040}};
  for (const Case& c : cases) EXPECT_EQ(EffectiveLineSpeed(c.asked), c.runs) << c.asked;
}

TEST_F(SerialPortTest, OpenPassesNormalisedParametersAndRaisesDtrAndRts) {
  port.SetHandshake(Handshake::kNone);
  ASSERT_TRUE(port.OpenPort(2, 14400, 'm', 9, 3));
  ScriptedLine& line = *lines[1];
  EXPECT_EQ(line.parameters, (LineParameters{9600, 'M', 8, 1}));
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(port.CurrentSpeed(), 14400);
  port.SetLineParameters(2, 100000, 's', 7, 2);
  EXPECT_EQ(line.parameters, (LineParameters{57600, 'S', 7, 2}));
  EXPECT_EQ(port.CurrentSpeed(), 57600);
  port.SetLineParameters(2, 300, 'x', 5, 1);
  EXPECT_EQ(line.parameters, (LineParameters{300, 'N', 5, 1}));
}

TEST_F(SerialPortTest, OpenClampsThePortAndFailsWhenTheDeviceRefuses) {
  refuse[3] = true;
  EXPECT_FALSE(port.OpenPort(9, 2400, 'N', 8, 1));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.LastOpenError(), "device busy");
  ASSERT_TRUE(port.OpenPort(0, 2400, 'N', 8, 1));
  EXPECT_EQ(port.CurrentPort(), 1);
}

TEST_F(SerialPortTest, CloseKeepsOrDropsDtrAndReopenUsesTheLineStillUp) {
  ScriptedLine& line = OpenLine();
  port.ClosePort(false);
  EXPECT_TRUE(line.open);
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(port.Line(1), &line);
  ASSERT_TRUE(port.OpenPort(1, 9600, 'E', 7, 1));
  EXPECT_EQ(line.opens, 1);
  EXPECT_EQ(line.parameters, (LineParameters{9600, 'E', 7, 1}));
  port.SetDtr(false);
  EXPECT_FALSE(line.dtr) << "a hang-up drops DTR";
  ASSERT_TRUE(port.OpenPort(1, 9600, 'E', 7, 1));
  EXPECT_TRUE(line.dtr) << "the next open raises it";
  port.ClosePort(true);
  EXPECT_FALSE(line.open);
  EXPECT_FALSE(line.dtr);
  EXPECT_EQ(port.Line(1), nullptr);
}

TEST_F(SerialPortTest, ReceivedBytesReachTheRingInOrderAndTheRingsPersistAcrossClose) {
  ScriptedLine& line = OpenLine();
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  line.Arrive(all);
  EXPECT_FALSE(port.ByteAvailable());
  EXPECT_EQ(platform.events.WaitForEvent(100), Wake::kSource);
  EXPECT_TRUE(port.ByteAvailable());
  port.ClosePort(false);
  EXPECT_EQ(ReadAll(), all);
  uint8_t byte = 7;
  EXPECT_FALSE(port.ReceiveByte(byte));
  EXPECT_EQ(byte, 0);
}

TEST_F(SerialPortTest, XonAndXoffAreDataWithoutHandshakeAndConsumedWithXonXoff) {
  ScriptedLine& line = OpenLine(1, Handshake::kNone);
  line.Arrive("a\x11\x13z");
  Serve();
  EXPECT_EQ(ReadAll(), "a\x11\x13z");

  port.SetHandshake(Handshake::kXonXoff);
  ASSERT_TRUE(port.OpenPort(1, 2400, 'N', 8, 1));
  line.Arrive("b\x13");
  Serve();
  EXPECT_TRUE(port.Snapshot().transmitHeld);
  port.SendString("held");
  Serve();
  EXPECT_EQ(line.written, "");
  line.Arrive(
      "\x11"
      "c");
  Serve();
  EXPECT_FALSE(port.Snapshot().transmitHeld);
  EXPECT_EQ(line.written, "held");
  EXPECT_EQ(ReadAll(), "bc");
}

TEST_F(SerialPortTest, XoffAtHighWaterOnceMoreAtTheRepeatMarkAndXonAtLowWater) {
  ScriptedLine& line = OpenLine(1, Handshake::kNone);
  line.Arrive(3068, 'x');
  Serve();
  EXPECT_EQ(line.WrittenCount('\x13'), 0u);
  line.Arrive(1, 'x');
  Serve();
  EXPECT_EQ(port.Snapshot().receiveCount, 3068u) << "kept below the mark while the reader may still come";
  ReaderStops();
  EXPECT_EQ(port.Snapshot().receiveCount, 3069u);
  EXPECT_EQ(line.written, "\x13");
  EXPECT_TRUE(port.Snapshot().xoffSent);
  EXPECT_FALSE(port.Snapshot().receiveFlowing);
  line.Arrive(3680 - 3069, 'x');
  ReaderStops();
  EXPECT_EQ(line.WrittenCount('\x13'), 1u);
  line.Arrive(1, 'x');
  line.Arrive(10, 'x');
  ReaderStops();
  EXPECT_EQ(line.WrittenCount('\x13'), 2u) << "once more at exactly 3681, not after";

  ReadUntilCount(1024);
  Serve();
  EXPECT_EQ(line.WrittenCount('\x11'), 0u);
  uint8_t byte;
  ASSERT_TRUE(port.ReceiveByte(byte));
  Serve();
  EXPECT_EQ(port.Snapshot().receiveCount, 1023u);
  EXPECT_EQ(line.written, "\x13\x13\x11");
  EXPECT_FALSE(port.Snapshot().xoffSent);
  EXPECT_TRUE(port.Snapshot().receiveFlowing);
}

TEST_F(SerialPortTest, AReaderThatKeepsUpNeverCausesAnXoff) {
  ScriptedLine& line = OpenLine(1, Handshake::kNone);
  const size_t total = 1 << 20;
  line.Arrive(total, 'x');
  size_t got = 0;
  for (int pass = 0; pass < 10000 && got < total; ++pass) {
    got += ReadAll().size();
    Serve();
  }
  EXPECT_EQ(got, total);
  EXPECT_EQ(line.WrittenCount('\x13'), 0u);
  EXPECT_EQ(line.WrittenCount('\x11'), 0u);
  EXPECT_TRUE(port.Snapshot().receiveFlowing);
}

TEST_F(SerialPortTest, BulkTakesSendXonWhereTheCountCrossesTheLowMark) {
  ScriptedLine& line = OpenLine(1, Handshake::kNone);
  line.Arrive(3100, 'x');
  ReaderStops();
  ASSERT_EQ(line.written, "\x13");
  uint8_t buffer[4096];
  // 3100 -> 1024 stays above the low mark (1023); one more byte crosses it.
  for (auto [take, xons] : std::vector<std::pair<size_t, size_t>>{{2000, 0}, {76, 0}, {1, 1}, {500, 1}}) {
    EXPECT_EQ(port.ReceiveBytes(buffer, take), take);
    Serve();
    EXPECT_EQ(line.WrittenCount('\x11'), xons) << "after taking " << take;
  }
  EXPECT_TRUE(port.Snapshot().receiveFlowing);
  EXPECT_EQ(port.ReceiveBytes(buffer, sizeof buffer), 3100u - 2577u);
  EXPECT_EQ(port.ReceiveBytes(buffer, sizeof buffer), 0u);
}

TEST_F(SerialPortTest, ALineWithItsOwnFlowControlIsPausedInsteadOfSentXoffAndXon) {
  ScriptedLine& line = OpenLine(1, Handshake::kNone);
  line.selfFlowing = true;
  line.controls.clear();
  line.Arrive(20000, 'x');
  ReaderStops();
  EXPECT_TRUE(line.paused);
  EXPECT_TRUE(port.Snapshot().xoffSent);
  std::string got;
  for (int pass = 0; pass < 100 && got.size() < 20000; ++pass) {
    got += ReadAll();
    Serve();
  }
  EXPECT_EQ(got.size(), 20000u) << "nothing is lost while the line is paused";
  EXPECT_FALSE(line.paused);
  EXPECT_EQ(line.written, "") << "neither XOFF nor XON reaches the remote";
  port.SendString("\x13\x11");  // typed by the user, they are data
  Serve();
  EXPECT_EQ(line.written, "\x13\x11");
  EXPECT_EQ(line.controls, (std::vector<std::string>{"paused", "resumed"}));
}

// The session sets the connect line's speed once it starts, often after the ring filled
// while the call was being set up: the remote that was held back is let go at the low mark.
TEST_F(SerialPortTest, ANewSpeedWhileTheRemoteIsHeldKeepsItHeldUntilTheLowMark) {
  struct Case {
    Handshake handshake;
    bool selfFlowing;
    const char* restarted;  // what the line records when the remote may send again
  };
  for (const Case& c : {Case{Handshake::kNone, false, "XON"}, Case{Handshake::kXonXoff, true, "resumed"},
                        Case{Handshake::kRtsCts, false, "RTS on"}}) {
    SCOPED_TRACE(static_cast<int>(c.handshake));
    ScriptedLine& line = OpenLine(1, c.handshake);
    line.selfFlowing = c.selfFlowing;
    line.controls.clear();
    line.written.clear();
    line.Arrive(3500, 'x');
    ReaderStops();
    ASSERT_FALSE(port.Snapshot().receiveFlowing);
    port.SetLineParameters(1, 38400, 'N', 8, 1);
    EXPECT_FALSE(port.Snapshot().receiveFlowing) << "still held while the ring is above the low mark";
    ReadAll();
    Serve();
    EXPECT_TRUE(port.Snapshot().receiveFlowing);
    std::vector<std::string> restarts = line.controls;
    if (line.WrittenCount('\x11') == 1) restarts.push_back("XON");
    EXPECT_NE(std::find(restarts.begin(), restarts.end(), c.restarted), restarts.end())
        << ::testing::PrintToString(restarts);
    port.ClosePort(true);
  }
}

TEST_F(SerialPortTest, TheCallsBytesAreThoseReadWhileTheCarrierWasUp) {
  ScriptedLine& line = OpenLine();
  line.Arrive("last words");
  Serve();
  line.lines.carrierDetect = false;
  line.Arrive("\r\nNO CARRIER\r\n");
  Serve();
  EXPECT_EQ(port.CallBytesWaiting(), 10u);
  uint8_t buffer[4];
  EXPECT_EQ(port.ReceiveBytes(buffer, sizeof buffer), 4u);
  EXPECT_EQ(port.CallBytesWaiting(), 6u);
  ReadAll();
  EXPECT_EQ(port.CallBytesWaiting(), 0u);
}

TEST_F(SerialPortTest, TheWindowSizeReachesTheLineWhenItOpensAndWhenItChanges) {
  port.SetWindowSize(80, 24);
  ScriptedLine& line = OpenLine();
  EXPECT_EQ(std::make_pair(line.columns, line.rows), std::make_pair(80, 24));
  port.SetWindowSize(80, 25);
  EXPECT_EQ(line.rows, 25);
}

TEST_F(SerialPortTest, NoXonWhenTheXoffNeverWentOut) {
  ScriptedLine& line = OpenLine(1, Handshake::kRtsCts);
  line.lines.clearToSend = false;  // the XOFF stays pending behind CTS
  line.Arrive(3100, 'x');
  ReaderStops();
  EXPECT_EQ(line.written, "");
  EXPECT_FALSE(port.Snapshot().xoffSent);
  ReadUntilCount(1000);
  Serve();
  EXPECT_EQ(line.WrittenCount('\x11'), 0u);
}

TEST_F(SerialPortTest, RtsDropsAtHighWaterAndRisesAtLowWater) {
  ScriptedLine& line = OpenLine(1, Handshake::kRtsCts);
  line.controls.clear();
  line.Arrive(3068, 'x');
  Serve();
  EXPECT_TRUE(line.rts);
  line.Arrive(1, 'x');
  ReaderStops();
  EXPECT_FALSE(line.rts);
  ReadUntilCount(1024);
  EXPECT_FALSE(line.rts);
  uint8_t byte;
  port.ReceiveByte(byte);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(line.controls, (std::vector<std::string>{"RTS off", "RTS on"}));
}

TEST_F(SerialPortTest, TransmissionPausesWhileCtsIsOffAndResumesWhenItReturns) {
  ScriptedLine& line = OpenLine(1, Handshake::kRtsCts);
  EXPECT_TRUE(line.parameters.hardwareFlow) << "the device is asked to handshake too";
  line.lines.clearToSend = false;
  port.SendString("ATDT");
  platform.events.Delay(50);
  EXPECT_EQ(line.written, "");
  line.lines.clearToSend = true;
  platform.events.Delay(50);
  EXPECT_EQ(line.written, "ATDT");
}

TEST_F(SerialPortTest, TheRingHolds4095BytesAndTheRestIsHeldBackNotLost) {
  ScriptedLine& line = OpenLine(1, Handshake::kNone);
  std::string sent;
  for (int i = 0; i < 100000; ++i) sent.push_back(static_cast<char>(i * 7));
  line.Arrive(sent);
  ReaderStops();
  EXPECT_EQ(port.Snapshot().receiveCount, 4095u);
  EXPECT_FALSE(line.incoming.empty()) << "the device is not drained past what waits to be stored";
  std::string got;
  for (int pass = 0; pass < 100 && got.size() < sent.size(); ++pass) {
    got += ReadAll();
    Serve();
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(port.Snapshot().lineStatus, 0);
}

TEST_F(SerialPortTest, ALineThatTakesNothingHoldsTheProgramOneTransmitWaitAtMost) {
  port.InitialiseDriver(4096, 16, 0, 0, 0);
  ScriptedLine& line = OpenLine();
  line.writeRoom = 0;
  int64_t before = platform.clock.MonotonicMs();
  port.SendString(std::string(1000, 'x'));  // 15 fit; the rest is dropped after one wait
  EXPECT_LE(platform.clock.MonotonicMs() - before, 510);
  EXPECT_EQ(port.Snapshot().transmitCount, 15u);
}

TEST_F(SerialPortTest, AnswersQueueOnlyUpToTheirBoundAndNeverWait) {
  port.InitialiseDriver(4096, 64, 0, 0, 0);
  ScriptedLine& line = OpenLine();
  line.writeRoom = 0;
  int64_t before = platform.clock.MonotonicMs();
  int queued = 0;
  for (int i = 0; i < 100000; ++i) queued += port.SendIfQueued("\x1B[24;80R", 32) ? 1 : 0;
  EXPECT_EQ(platform.clock.MonotonicMs(), before);
  EXPECT_EQ(queued, 4);
  EXPECT_EQ(port.Snapshot().transmitCount, 32u);
  line.writeRoom = ScriptedLine::kUnlimited;
  Serve();
  EXPECT_TRUE(port.SendIfQueued("\x1B[24;80R", 32));
}

TEST_F(SerialPortTest, AFullTransmitRingWaitsAboutHalfASecondThenDropsTheByte) {
  port.InitialiseDriver(4096, 16, 0, 0, 0);
  ScriptedLine& line = OpenLine();
  line.writeRoom = 0;
  port.SendString("0123456789abcdef");  // 15 fit, the 16th waits and is lost
  EXPECT_EQ(port.Snapshot().transmitCount, 15u);
  int64_t before = platform.clock.MonotonicMs();
  port.SendByte('!');
  EXPECT_GE(platform.clock.MonotonicMs() - before, 500);
  EXPECT_LE(platform.clock.MonotonicMs() - before, 510);
  line.writeRoom = ScriptedLine::kUnlimited;
  Serve();
  EXPECT_EQ(line.written, "0123456789abcde");
  // Room that appears during the wait takes the byte.
  line.writeRoom = 0;
  port.SendString("0123456789abcde");
  platform.events.onIdle = nullptr;
  line.writeRoom = 4;
  port.SendByte('#');
  Serve();
  EXPECT_EQ(line.written.substr(15), "0123");
  line.writeRoom = ScriptedLine::kUnlimited;
  Serve();
  EXPECT_EQ(line.written.substr(15), "0123456789abcde#");
}

TEST_F(SerialPortTest, BreakIsHeldForFiveSeconds) {
  ScriptedLine& line = OpenLine();
  int64_t before = platform.clock.MonotonicMs();
  port.SendBreak();
  EXPECT_EQ(platform.clock.MonotonicMs() - before, 5000);
  EXPECT_EQ(line.controls.back(), "BREAK off");
  EXPECT_EQ(line.controls[line.controls.size() - 2], "BREAK on");
}

TEST_F(SerialPortTest, PurgeInputEndsAfterAQuietCharacterTime) {
  ScriptedLine& line = OpenLine();
  line.Arrive("OK\r\n");
  line.readChunk = 1;
  port.PurgeInput();
  EXPECT_FALSE(port.ByteAvailable());
  EXPECT_TRUE(line.incoming.empty());
  // A line that never goes quiet does not hold the caller for ever.
  line.readChunk = ScriptedLine::kUnlimited;
  platform.events.onIdle = nullptr;
  int64_t before = platform.clock.MonotonicMs();
  line.Arrive(1000000, 'n');
  port.PurgeInput();
  EXPECT_LE(platform.clock.MonotonicMs() - before, 5100);
}

TEST_F(SerialPortTest, ModemLinesComeFromTheDeviceOfEachPort) {
  EXPECT_FALSE(port.CarrierDetect(1)) << "a port never opened has no carrier";
  ScriptedLine& line = OpenLine(2);
  line.lines = {true, false, true, true};
  EXPECT_TRUE(port.CarrierDetect(2));
  EXPECT_FALSE(port.CarrierDetect(1));
  EXPECT_FALSE(port.CarrierDetect(5));
  EXPECT_TRUE(port.RingIndicator());
  EXPECT_FALSE(port.ModemReady(2));
  port.SetNoModemCheck(true);
  EXPECT_TRUE(port.ModemReady(2));
  EXPECT_TRUE(port.ModemReady(3));
  port.SetNoModemCheck(false);
  line.lines.dataSetReady = true;
  EXPECT_TRUE(port.ModemReady(2));
  EXPECT_FALSE(port.FossilPresent());
}

TEST_F(SerialPortTest, AFailedLineLosesCarrierAndWakesTheWaiter) {
  ScriptedLine& line = OpenLine();
  line.lines.carrierDetect = true;
  line.failed = true;
  EXPECT_EQ(platform.events.WaitForEvent(100), Wake::kSource);
  EXPECT_FALSE(port.CarrierDetect(1));
  EXPECT_FALSE(port.ModemReady(1));
  port.SendString("dropped quietly");
  platform.events.Delay(10);
  line.failed = false;
  ASSERT_TRUE(port.OpenPort(1, 2400, 'N', 8, 1));
  EXPECT_EQ(line.opens, 2) << "a failed device is opened afresh";
  EXPECT_TRUE(port.CarrierDetect(1));
}

}  // namespace
}  // namespace korvelt
