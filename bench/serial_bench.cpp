// Port driver benchmarks: loopback TCP bytes through SerialPort's I/O thread to
// ReceiveByte, the time from a byte's arrival to ByteAvailable, and an idle open port's CPU.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/modem/built_in_modem.h"
#include "serial/serial_port.h"
#include "serial/simple_event_loop.h"
#include "support/loopback.h"

namespace korvelt {
namespace {

// A connected TCP socket as a line with every modem line on.
class SocketLine : public LineDevice {
 public:
  explicit SocketLine(int fd) : fd_(fd) {}
  ~SocketLine() override { Close(); }
  bool Open(const LineParameters&) override { return fd_ >= 0; }
  void Close() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool IsOpen() const override { return fd_ >= 0; }
  bool SetParameters(const LineParameters&) override { return true; }
  long Read(uint8_t* buffer, size_t size) override {
    ssize_t n = recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;
  }
  long Write(const uint8_t* data, size_t size) override {
    ssize_t n = send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    return errno == EAGAIN ? 0 : -1;
  }
  ModemLines GetModemLines() override { return {true, true, true, false}; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void SetBreak(bool) override {}
  int PollFd() const override { return fd_; }

 private:
  int fd_;
};

// A loopback connection: the server's end for the benchmark, the client's for the line.
struct Loopback {
  Loopback() : client(testing::CallLoopback(listener.port)), server(listener.Accept()) { listener.Close(); }
  ~Loopback() {
    if (server >= 0) close(server);
  }
  testing::LoopbackListener listener;
  int client = -1, server = -1;
};

struct OpenPort {
  explicit OpenPort(int ringSize = 4096)
      : loopback(),
        port(
            loop, loop.clock, [this](int) { return std::make_unique<SocketLine>(loopback.client); },
            SerialPort::Servicing::kIoThread) {
    port.InitialiseDriver(ringSize, 4096, 0, 0, 0);
    port.SetHandshake(Handshake::kNone);
    port.OpenPort(1, 57600, 'N', 8, 1);
  }
  Loopback loopback;
  testing::SimpleEventLoop loop;
  SerialPort port;
};

// The server floods its end of the call while the program reads with ReceiveByte.
void StreamToReceiveByte(benchmark::State& state, SerialPort& port, testing::SimpleEventLoop& loop, int server) {
  const size_t perIteration = 16u << 20;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    std::vector<uint8_t> chunk(64 * 1024);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i % 255);  // no telnet IAC
    while (!done) {
      ssize_t n = send(server, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
    }
  });
  uint64_t total = 0;
  for (auto _ : state) {
    size_t got = 0;
    uint8_t byte = 0;
    while (got < perIteration) {
      while (got < perIteration && port.ReceiveByte(byte)) ++got;
      if (got < perIteration && !port.ByteAvailable()) loop.WaitForEvent(100);
    }
    benchmark::DoNotOptimize(byte);
    total += got;
  }
  done = true;
  shutdown(server, SHUT_RDWR);
  sender.join();
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_LoopbackToReceiveByte(benchmark::State& state) {
  OpenPort open(static_cast<int>(state.range(0)));
  StreamToReceiveByte(state, open.port, open.loop, open.loopback.server);
}
BENCHMARK(BM_LoopbackToReceiveByte)->Arg(4096)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

// The built-in modem dials a loopback server; the call's bytes go through SerialPort.
struct ModemCall {
  explicit ModemCall(bool telnet)
      : port(
            loop, loop.clock, [this](int) { return CreateBuiltInModem(environment); },
            SerialPort::Servicing::kIoThread) {
    testing::LoopbackListener listener;
    port.InitialiseDriver(4096, 4096, 0, 0, 0);
    port.SetHandshake(Handshake::kNone);
    port.OpenPort(1, 57600, 'N', 8, 1);
    port.SendString(std::string("ATE0DT") + (telnet ? "" : "raw://") + "127.0.0.1:" + std::to_string(listener.port) +
                    "\r");
    server = listener.Accept();
    std::string seen;
    while (seen.find("CONNECT") == std::string::npos || seen.find("\r\n", seen.find("CONNECT")) == std::string::npos) {
      loop.WaitForEvent(100);
      uint8_t byte;
      while (port.ReceiveByte(byte)) seen.push_back(static_cast<char>(byte));
    }
  }
  ~ModemCall() { close(server); }
  FakeEnvironment environment;
  testing::SimpleEventLoop loop;
  SerialPort port;
  int server = -1;
};

void BM_ModemToReceiveByte(benchmark::State& state) {
  ModemCall call(state.range(0) != 0);
  StreamToReceiveByte(state, call.port, call.loop, call.server);
}
BENCHMARK(BM_ModemToReceiveByte)->ArgName("telnet")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModemArrivalToByteAvailable(benchmark::State& state) {
  ModemCall call(false);
  uint8_t byte = 'x';
  for (auto _ : state) {
    auto sent = std::chrono::steady_clock::now();
    send(call.server, &byte, 1, MSG_NOSIGNAL);
    while (!call.port.ByteAvailable()) call.loop.WaitForEvent(1000);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    uint8_t got;
    while (call.port.ReceiveByte(got)) {}
  }
}
BENCHMARK(BM_ModemArrivalToByteAvailable)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ArrivalToByteAvailable(benchmark::State& state) {
  OpenPort open;
  uint8_t byte = 'x';
  for (auto _ : state) {
    auto sent = std::chrono::steady_clock::now();
    send(open.loopback.server, &byte, 1, MSG_NOSIGNAL);
    while (!open.port.ByteAvailable()) open.loop.WaitForEvent(1000);
    auto seen = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(seen - sent).count());
    uint8_t got;
    while (open.port.ReceiveByte(got)) {}
  }
}
BENCHMARK(BM_ArrivalToByteAvailable)->UseManualTime()->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An open port with nothing arriving: the program waits, the I/O thread waits.
template <typename Fixture>
void IdlePortCpu(benchmark::State& state, Fixture& open) {
  double cpu = 0;
  for (auto _ : state) {
    double before = ProcessCpuSeconds();
    open.loop.WaitForEvent(1000);
    cpu += ProcessCpuSeconds() - before;
  }
  state.counters["cpu_ms_per_s"] = benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()));
}

void BM_IdleOpenPortCpu(benchmark::State& state) {
  OpenPort open;
  IdlePortCpu(state, open);
}
BENCHMARK(BM_IdleOpenPortCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleModemCallCpu(benchmark::State& state) {
  ModemCall call(true);
  IdlePortCpu(state, call);
}
BENCHMARK(BM_IdleModemCallCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvelt
