// Benchmarks of the built-in modem itself: bytes per second from a loopback TCP server
// through the device's Read (raw and telnet), and the time from a byte's arrival to
// readability. The way on through SerialPort to ReceiveByte is in serial_bench.cpp.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/modem/built_in_modem.h"
#include "support/loopback.h"

namespace korvelt {
namespace {

// Sends blocks without IAC to the modem until stopped.
class Sender {
 public:
  explicit Sender(int server) : thread_([this, server] { Run(server); }) {}
  ~Sender() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(int server) {
    std::vector<char> block(64 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 255);
    while (!stop_.load(std::memory_order_relaxed)) {
      pollfd probe{server, POLLOUT, 0};
      if (poll(&probe, 1, 50) <= 0) continue;
      if (send(server, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) break;
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr size_t kPerIteration = 4 << 20;

// A modem connected to a loopback server; `server` is the server's end of the call.
struct Call {
  explicit Call(bool telnet) {
    testing::LoopbackListener listener;
    modem = CreateBuiltInModem(environment);
    modem->Open(LineParameters{57600, 'N', 8, 1});
    std::string dial =
        std::string("ATE0DT") + (telnet ? "" : "raw://") + "127.0.0.1:" + std::to_string(listener.port) + "\r";
    modem->Write(reinterpret_cast<const uint8_t*>(dial.data()), dial.size());
    server = listener.Accept();
    std::string seen;
    while (seen.find("CONNECT") == std::string::npos) {
      WaitForModem(100);
      uint8_t buffer[256];
      long got = modem->Read(buffer, sizeof buffer);
      if (got > 0) seen.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
    while (seen.find("\r\n", seen.find("CONNECT")) == std::string::npos) {
      uint8_t buffer[256];
      long got = modem->Read(buffer, sizeof buffer);
      if (got > 0) seen.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
  }
  ~Call() {
    modem.reset();
    close(server);
  }
  void WaitForModem(int ms) const {
    pollfd probe{modem->PollFd(), POLLIN, 0};
    poll(&probe, 1, ms);
  }

  FakeEnvironment environment;
  std::unique_ptr<LineDevice> modem;
  int server = -1;
};

void ReceiveThroughput(benchmark::State& state, bool telnet) {
  Call call(telnet);
  Sender sender(call.server);
  std::vector<uint8_t> buffer(4096);
  for (auto _ : state) {
    size_t received = 0;
    while (received < kPerIteration) {
      long got = call.modem->Read(buffer.data(), buffer.size());
      if (got > 0) {
        received += static_cast<size_t>(got);
      } else {
        call.WaitForModem(100);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}

void BM_ModemReceiveRaw(benchmark::State& state) { ReceiveThroughput(state, false); }
void BM_ModemReceiveTelnet(benchmark::State& state) { ReceiveThroughput(state, true); }
BENCHMARK(BM_ModemReceiveRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModemReceiveTelnet)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the server's send of one byte to the modem's descriptor waking and Read taking it.
void BM_ModemByteToReadable(benchmark::State& state) {
  Call call(false);
  uint8_t byte = 'x';
  for (auto _ : state) {
    send(call.server, &byte, 1, MSG_NOSIGNAL);
    long got = 0;
    while (got <= 0) {
      call.WaitForModem(1000);
      got = call.modem->Read(&byte, 1);
    }
  }
}
BENCHMARK(BM_ModemByteToReadable)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace korvelt
