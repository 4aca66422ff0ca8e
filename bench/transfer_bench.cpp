// Throughput of the transfer kit through a socket pair, kit to kit, beside lrzsz doing
// the same through the same kind of pair: MB/s (10^6 bytes) and CPU seconds per MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "transfer/poll_line.h"
#include "transfer/transfer_kit.h"
#include "transfer/zmodem_frames.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;

constexpr size_t kFileSize = 64u << 20;

// The sending and receiving directories with one 64 MiB file of random bytes.
struct Workspace {
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "korvelt-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "snd");
    fs::create_directories(root / "rcv");
    std::vector<char> bytes(kFileSize);
    std::mt19937_64 random(42);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t value = random();
      std::memcpy(bytes.data() + i, &value, 8);
    }
    std::ofstream(root / "snd" / "data.bin", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~Workspace() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  void ClearReceived() {
    for (const auto& entry : fs::directory_iterator(root / "rcv")) fs::remove(entry.path());
  }
  bool ReceivedWhole(const std::string& name) {
    std::error_code error;
    return fs::file_size(root / "rcv" / name, error) >= kFileSize && !error;
  }
  fs::path root;
};

Workspace& Files() {
  static Workspace workspace;
  return workspace;
}

double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ReportRates(benchmark::State& state, double cpuSeconds) {
  const double megabytes = static_cast<double>(state.iterations() * kFileSize) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
  state.counters["CPU_s_per_MB"] = cpuSeconds / megabytes;
}

int RunKitSide(const TransferRequest& request, int fd) {
  LinePollLoop loop;
  FdLine line(loop, fd, fd);
  SystemClock clock;
  TransferCallbacks callbacks;
  return RunKitTransfer(request, line, clock, callbacks);
}

// Runs one transfer per iteration over a fresh socket pair; `transfer` returns whether
// the file arrived. `who` says whose CPU time the transfer uses.
template <typename Transfer>
void MeasureTransfers(benchmark::State& state, int who, Transfer transfer) {
  auto& files = Files();
  double cpu = 0;
  for (auto _ : state) {
    files.ClearReceived();
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    const double cpuBefore = CpuSeconds(who);
    const bool arrived = transfer(pair);
    cpu += CpuSeconds(who) - cpuBefore;
    if (!arrived) state.SkipWithError("transfer failed");
  }
  ReportRates(state, cpu);
}

void KitToKit(benchmark::State& state, KitProtocol protocol, int subpacketSize) {
  auto& files = Files();
  TransferRequest send, receive;
  send.protocol = receive.protocol = protocol;
  send.upload = true;
  send.files = {(files.root / "snd" / "data.bin").string()};
  send.zmodem.subpacketSize = subpacketSize;
  receive.receiveDirectory = (files.root / "rcv").string();
  receive.files = {(files.root / "rcv" / "data.bin").string()};
  receive.zmodem.fileManagement = 0;
  MeasureTransfers(state, RUSAGE_SELF, [&](int pair[2]) {
    int receiveResult = -1;
    std::thread receiver([&] { receiveResult = RunKitSide(receive, pair[1]); });
    const int sendResult = RunKitSide(send, pair[0]);
    receiver.join();
    ::close(pair[0]);
    ::close(pair[1]);
    return sendResult == 0 && receiveResult == 0 && files.ReceivedWhole("data.bin");
  });
}

pid_t Spawn(const fs::path& directory, int fd, const std::vector<std::string>& argv) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) _exit(126);
    ::dup2(fd, STDIN_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  return child;
}

void LrzszPair(benchmark::State& state, std::vector<std::string> sender, std::vector<std::string> receiver) {
  auto& files = Files();
  MeasureTransfers(state, RUSAGE_CHILDREN, [&](int pair[2]) {
    const pid_t send = Spawn(files.root / "snd", pair[0], sender);
    const pid_t receive = Spawn(files.root / "rcv", pair[1], receiver);
    ::close(pair[0]);
    ::close(pair[1]);
    int status = 0;
    ::waitpid(send, &status, 0);
    ::waitpid(receive, &status, 0);
    return files.ReceivedWhole("data.bin");
  });
}

void BM_ZmodemKit(benchmark::State& state) { KitToKit(state, KitProtocol::kZmodem, 1024); }
void BM_ZmodemKit8K(benchmark::State& state) { KitToKit(state, KitProtocol::kZmodem, 8192); }
void BM_ZmodemLrzsz(benchmark::State& state) { LrzszPair(state, {"sz", "-q", "data.bin"}, {"rz", "-q", "-y"}); }
void BM_ZmodemLrzsz8K(benchmark::State& state) { LrzszPair(state, {"sz", "-q", "-8", "data.bin"}, {"rz", "-q", "-y"}); }
void BM_YmodemGKit(benchmark::State& state) { KitToKit(state, KitProtocol::kYmodemG, 1024); }
void BM_YmodemKit(benchmark::State& state) { KitToKit(state, KitProtocol::kYmodem, 1024); }
void BM_YmodemLrzsz(benchmark::State& state) { LrzszPair(state, {"sb", "-q", "-k", "data.bin"}, {"rb", "-q", "-y"}); }
void BM_Xmodem1KKit(benchmark::State& state) { KitToKit(state, KitProtocol::kXmodem1K, 1024); }
void BM_Xmodem1KLrzsz(benchmark::State& state) {
  LrzszPair(state, {"sx", "-q", "-k", "data.bin"}, {"rx", "-q", "-c", "data.bin"});
}

// The receiving side's decoding alone: a ZDATA frame of 8 MiB of random bytes in
// subpackets of the given size (CRC-32, ZCRCG), fed to the frame reader in 8 KB reads.
void BM_ZmodemDecode(benchmark::State& state) {
  const size_t subpacket = static_cast<size_t>(state.range(0));
  constexpr size_t kBytes = 8u << 20;
  constexpr size_t kRead = 8192;
  std::vector<uint8_t> data(kBytes);
  std::mt19937_64 random(7);
  for (size_t i = 0; i < data.size(); i += 8) {
    const uint64_t value = random();
    std::memcpy(data.data() + i, &value, 8);
  }
  zmodem::FrameWriter writer;
  std::vector<uint8_t> line;
  writer.WriteHeader(line, zmodem::HeaderFormat::kBin32, zmodem::Header::WithPosition(zmodem::ZDATA, 0));
  for (size_t at = 0; at < data.size(); at += subpacket)
    writer.WriteData(line, true, data.data() + at, std::min(subpacket, data.size() - at), zmodem::kCrcG);
  for (auto _ : state) {
    zmodem::FrameReader reader;
    size_t decoded = 0;
    for (size_t at = 0; at < line.size(); at += kRead) {
      const uint8_t* piece = line.data() + at;
      size_t left = std::min(kRead, line.size() - at);
      while (left > 0) {
        zmodem::FrameReader::Event event;
        const size_t used = reader.Feed(piece, left, event);
        if (event == zmodem::FrameReader::Event::kData) decoded += reader.Data().size();
        if (event == zmodem::FrameReader::Event::kBadData) state.SkipWithError("bad subpacket");
        piece += used;
        left -= used;
      }
    }
    if (decoded != kBytes) state.SkipWithError("not all decoded");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_ZmodemDecode)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

#define KORVELT_TRANSFER_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)

KORVELT_TRANSFER_BENCHMARK(BM_ZmodemKit);
KORVELT_TRANSFER_BENCHMARK(BM_ZmodemLrzsz);
KORVELT_TRANSFER_BENCHMARK(BM_ZmodemKit8K);
KORVELT_TRANSFER_BENCHMARK(BM_ZmodemLrzsz8K);
KORVELT_TRANSFER_BENCHMARK(BM_YmodemGKit);
KORVELT_TRANSFER_BENCHMARK(BM_YmodemKit);
KORVELT_TRANSFER_BENCHMARK(BM_YmodemLrzsz);
KORVELT_TRANSFER_BENCHMARK(BM_Xmodem1KKit);
KORVELT_TRANSFER_BENCHMARK(BM_Xmodem1KLrzsz);

}  // namespace
