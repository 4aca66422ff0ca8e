// The serial device on a pseudo-terminal pair, the exec: line, the UUCP lock and the
// choice of line per port, with the threaded driver on top of real descriptors.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/exec_line.h"
#include "platform/fake_platform.h"
#include "platform/network_serial_line.h"
#include "platform/serial_device.h"
#include "platform/uucp_lock.h"
#include "serial/line_selection.h"
#include "serial/serial_port.h"
#include "serial/simple_event_loop.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char pattern[] = "/tmp/korvelt_lines_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TemporaryDirectory() { fs::remove_all(path); }
  std::string path;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A pid that certainly runs no process: the kernel hands out pids below pid_max only.
// (A child that has ended is not safe: other tests running beside this one may be
// given its pid at once.)
pid_t DeadPid() {
  long pidMax = 32768;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  return static_cast<pid_t>(pidMax);
}

// Reads what arrives on fd until `size` bytes came or a second passed.
std::string ReadFor(int fd, size_t size) {
  std::string got;
  while (got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

struct PtyPair {
  PtyPair() {
    termios raw{};
    cfmakeraw(&raw);
    openpty(&master, &slave, name, &raw, nullptr);
  }
  ~PtyPair() {
    close(master);
    close(slave);
  }
  int master = -1, slave = -1;  // slave: held by the test to read the device's termios
  char name[64] = {};
};

TEST(UucpLock, NamesFollowTheDevice) {
  EXPECT_EQ(UucpLock::LockFileName("/dev/ttyS0"), "LCK..ttyS0");
  EXPECT_EQ(UucpLock::LockFileName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(UucpLock::LockFileName("/no/such/ttyUSB9"), "LCK..ttyUSB9");
}

TEST(UucpLock, TakesHonoursAndCleansLocks) {
  TemporaryDirectory locks;
  std::string lockPath = locks.path + "/LCK..ttyS7";
  {
    UucpLock lock(locks.path);
    ASSERT_TRUE(lock.Acquire("/dev/ttyS7"));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", getpid());
    EXPECT_EQ(ReadFile(lockPath), expected);
    UucpLock second(locks.path);
    EXPECT_FALSE(second.Acquire("/dev/ttyS7")) << "one program never takes a device twice";
    EXPECT_NE(second.LastError().find("in use by process"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(lockPath)) << "released when dropped";

  struct Case {
    const char* name;
    std::string content;
    bool taken;
  } cases[] = {
      {"a live holder", std::to_string(getppid()) + "\n", false},
      {"a stale lock", std::to_string(DeadPid()) + "\n", true},
      {"garbage", "garbage", true},
  };
  for (const Case& c : cases) {
    std::ofstream(lockPath) << c.content;
    UucpLock lock(locks.path);
    EXPECT_EQ(lock.Acquire("/dev/ttyS7"), c.taken) << c.name;
    lock.Release();
    EXPECT_EQ(fs::exists(lockPath), !c.taken) << c.name << ": a foreign lock is never removed";
    fs::remove(lockPath);
  }
}

TEST(UucpLock, AHardLinkPlantedAtItsTemporaryNameIsNotWrittenThrough) {
  TemporaryDirectory locks, outside;
  std::string victim = outside.path + "/precious";
  std::ofstream(victim) << "precious\n";
  std::error_code linked;
  fs::create_hard_link(victim, locks.path + "/LTMP." + std::to_string(getpid()), linked);
  if (linked) GTEST_SKIP() << linked.message();
  UucpLock lock(locks.path);
  EXPECT_TRUE(lock.Acquire("/dev/ttyS7"));
  EXPECT_EQ(ReadFile(victim), "precious\n");
}

TEST(UucpLock, AMissingLockDirectoryLeavesTheExclusiveOpenToGuard) {
  UucpLock lock("/no/such/lock/directory");
  EXPECT_TRUE(lock.Acquire("/dev/ttyS0"));
  EXPECT_FALSE(lock.Held());
}

// A pseudo-terminal has no modem-control lines: DCD, DSR, CTS and RI cannot be tested on
// it, and it reports DSR and CTS on so that it serves as a null-modem line.
TEST(SerialDevice, CarriesDataAndSetsLineParametersOnAPty) {
  TemporaryDirectory locks;
  PtyPair pty;
  SerialDevice device(pty.name, locks.path);
  ASSERT_TRUE(device.Open({9600, 'E', 7, 2})) << device.LastError();
  termios settings{};
  ASSERT_EQ(tcgetattr(pty.slave, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  // A pseudo-terminal keeps the stop bits and the kind of parity but always runs 8 bits
  // without parity: PARENB and CSIZE cannot be seen on it.
  constexpr tcflag_t kSeen = PARODD | CMSPAR | CSTOPB;
  EXPECT_EQ(settings.c_cflag & kSeen, tcflag_t{CSTOPB});
  EXPECT_TRUE(settings.c_cflag & CLOCAL);
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO));

  struct ParityCase {
    char parity;
    tcflag_t flags;
  } parities[] = {{'N', 0}, {'O', PARENB | PARODD}, {'M', PARENB | CMSPAR | PARODD}, {'S', PARENB | CMSPAR}};
  for (const ParityCase& c : parities) {
    ASSERT_TRUE(device.SetParameters({57600, c.parity, 8, 1}));
    tcgetattr(pty.slave, &settings);
    EXPECT_EQ(settings.c_cflag & kSeen, c.flags & kSeen) << c.parity;
    EXPECT_EQ(cfgetospeed(&settings), B57600);
  }
  ASSERT_TRUE(device.SetParameters({2400, 'N', 8, 1, true}));
  tcgetattr(pty.slave, &settings);
  EXPECT_TRUE(settings.c_cflag & CRTSCTS) << "RTS/CTS handshaking in the kernel";

  EXPECT_TRUE(device.SetParameters({28800, 'N', 8, 1})) << "a speed without a Bxxx constant: " << device.LastError();

  EXPECT_EQ(UucpLock::LockFileName(pty.name).substr(0, 9), "LCK..pts_");
  EXPECT_TRUE(fs::exists(locks.path + "/" + UucpLock::LockFileName(pty.name)));
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
  std::string got;
  uint8_t buffer[512];
  for (int tries = 0; got.size() < 256 && tries < 100; ++tries) {
    pollfd p{device.PollFd(), POLLIN, 0};
    poll(&p, 1, 100);
    long n = device.Read(buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
  EXPECT_EQ(got, all);
  ASSERT_EQ(device.Write(reinterpret_cast<const uint8_t*>(all.data()), all.size()), 256);
  EXPECT_EQ(ReadFor(pty.master, 256), all);
  EXPECT_EQ(device.Read(buffer, sizeof buffer), 0) << "nothing waiting: no block";

  ModemLines lines = device.GetModemLines();
  EXPECT_TRUE(lines.dataSetReady);
  EXPECT_TRUE(lines.clearToSend);
  EXPECT_FALSE(lines.carrierDetect);

  device.Close();
  EXPECT_FALSE(fs::exists(locks.path + "/" + UucpLock::LockFileName(pty.name)));
}

TEST(SerialDevice, AMissingOrBusyDeviceDoesNotOpen) {
  TemporaryDirectory locks;
  SerialDevice missing("/dev/ttyNoSuchDevice9", locks.path);
  EXPECT_FALSE(missing.Open({}));
  EXPECT_NE(missing.LastError().find("No such file"), std::string::npos) << missing.LastError();

  PtyPair pty;
  SerialDevice first(pty.name, locks.path);
  ASSERT_TRUE(first.Open({}));
  TemporaryDirectory otherLocks;  // a program that keeps its locks elsewhere still meets flock
  SerialDevice second(pty.name, otherLocks.path);
  EXPECT_FALSE(second.Open({}));
  EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
  SerialDevice third(pty.name, locks.path);
  EXPECT_FALSE(third.Open({}));
  EXPECT_NE(third.LastError().find("in use by process"), std::string::npos) << third.LastError();

  SerialDevice notATerminal("/dev/null", locks.path);
  EXPECT_FALSE(notATerminal.Open({}));
  EXPECT_NE(notATerminal.LastError().find("not a serial device"), std::string::npos);
}

TEST(ExecLine, TheChildIsTheRemoteAndItsEndDropsCarrier) {
  ExecLine line("read x; echo \"got $x\"; cat");
  ASSERT_TRUE(line.Open({}));
  EXPECT_TRUE(line.GetModemLines().carrierDetect);
  EXPECT_TRUE(line.GetModemLines().dataSetReady);
  const std::string hello = "hello\n";
  ASSERT_EQ(line.Write(reinterpret_cast<const uint8_t*>(hello.data()), hello.size()), 6);
  EXPECT_NE(ReadFor(line.PollFd(), 7).find("got hello"), std::string::npos);
  line.SetDtr(false);
  EXPECT_FALSE(line.GetModemLines().carrierDetect) << "DTR dropped hangs up";
  EXPECT_EQ(line.PollFd(), -1);
  line.SetDtr(true);
  EXPECT_TRUE(line.GetModemLines().carrierDetect) << "DTR raised again: a new call";
  line.Close();

  ExecLine quick("printf 'last words'");
  ASSERT_TRUE(quick.Open({}));
  std::string words;
  uint8_t buffer[16];
  while (quick.PollFd() >= 0) {  // until the terminal reports the hang-up
    pollfd p{quick.PollFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    long n = quick.Read(buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    words.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
  EXPECT_EQ(words, "last words") << "output written just before the end arrives";
  EXPECT_EQ(quick.Read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(quick.GetModemLines().carrierDetect);
  EXPECT_EQ(quick.PollFd(), -1);
  quick.SetDtr(true);
  EXPECT_FALSE(quick.GetModemLines().carrierDetect) << "a line that hung up does not call again by itself";

  ExecLine none("");
  EXPECT_FALSE(none.Open({}));
  EXPECT_EQ(none.LastError(), "exec: names no command");
}

TEST(LineSelection, EachPortNamesItsLine) {
  using Kind = LineChoice::Kind;
  struct Case {
    const char* setting;
    LineChoice choice;
  } cases[] = {
      {"", {Kind::kBuiltInModem, ""}},
      {"modem", {Kind::kBuiltInModem, ""}},
      {" MODEM ", {Kind::kBuiltInModem, ""}},
      {"/dev/ttyUSB0", {Kind::kSerialDevice, "/dev/ttyUSB0"}},
      {"ttyS1", {Kind::kSerialDevice, "/dev/ttyS1"}},
      {"exec:ssh -t bbs.example.org", {Kind::kExec, "ssh -t bbs.example.org"}},
      {"EXEC: sz -q file", {Kind::kExec, "sz -q file"}},
      {"rfc2217://127.0.0.1:7000", {Kind::kNetworkSerial, "127.0.0.1", 7000}},
      {"RFC2217://ports.example:2001", {Kind::kNetworkSerial, "ports.example", 2001}},
      {"rfc2217://[::1]:7001", {Kind::kNetworkSerial, "::1", 7001}},
      // Without a port, or malformed: a device that cannot be opened, never a guess.
      {"rfc2217://ports.example", {Kind::kSerialDevice, "rfc2217://ports.example"}},
      {"rfc2217://a b:1", {Kind::kSerialDevice, "rfc2217://a b:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLineChoice(c.setting), c.choice) << c.setting;
  EXPECT_EQ(LineVariableName(3), "KORVELT_COM3");

  FakeEnvironment environment;
  environment.Set("KORVELT_COM2", "exec:cat");
  environment.Set("KORVELT_COM3", "/dev/ttyNoSuchDevice9");
  environment.Set("KORVELT_COM4", "rfc2217://127.0.0.1:7000");
  SystemClock clock;
  auto lines = LinesFromEnvironment(environment, clock);
  EXPECT_NE(dynamic_cast<ExecLine*>(lines(2).get()), nullptr);
  EXPECT_NE(dynamic_cast<SerialDevice*>(lines(3).get()), nullptr);
  EXPECT_NE(dynamic_cast<NetworkSerialLine*>(lines(4).get()), nullptr);
  EXPECT_NE(lines(1), nullptr) << "the built-in modem by default";
  FakePlatform fake;
  EXPECT_EQ(ServicingFor(fake.Events()), SerialPort::Servicing::kInEventLoop);
  testing::SimpleEventLoop real;
  EXPECT_EQ(ServicingFor(real), SerialPort::Servicing::kIoThread);
}

TEST(ThreadedSerialPort, BytesFromAChildWakeTheWaiterAndFlowBothWays) {
  testing::SimpleEventLoop loop;
  SerialPort port(
      loop, loop.clock, [](int) { return std::make_unique<ExecLine>("cat"); }, SerialPort::Servicing::kIoThread);
  port.InitialiseDriver(4096, 4096, 0, 0, 0);
  port.SetHandshake(Handshake::kNone);
  ASSERT_TRUE(port.OpenPort(1, 57600, 'N', 8, 1));
  EXPECT_TRUE(port.CarrierDetect(1));
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  std::string got;
  size_t next = 0;
  int64_t deadline = loop.clock.MonotonicMs() + 5000;
  while (got.size() < sent.size() && loop.clock.MonotonicMs() < deadline) {
    for (int i = 0; i < 512 && next < sent.size(); ++i) port.SendByte(static_cast<uint8_t>(sent[next++]));
    loop.WaitForEvent(100);
    uint8_t byte;
    while (port.ReceiveByte(byte)) got.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  port.ClosePort(true);
  EXPECT_FALSE(port.CarrierDetect(1));
}

}  // namespace
}  // namespace korvelt
