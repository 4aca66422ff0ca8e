// Raw log replay at delay 0 as the program runs it (the real platform on a terminal: its
// key polls, screen updates and the key reader) against the emulation alone on the same
// 10 MB file, for each emulation, and the scroll-back buffer's cost per line under a 50 MB
// received stream.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "automation/key_reader.h"
#include "bench_support.h"
#include "platform/real_platform.h"
#include "terminal/emulation.h"
#include "terminal/raw_log_replay.h"
#include "terminal/screen_writer.h"
#include "terminal/scroll_back.h"
#include "toolkit/ui.h"

namespace korvelt {
namespace {

// Boards' output: text lines with colour changes, cursor moves and clears, CR LF ends.
std::string AnsiStream(size_t size) {
  std::mt19937 random(2121);
  const char* words[] = {"the", "board", "message", "area", "files", "sysop", "\xb0\xb1\xb2", "download", "caller"};
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    switch (random() % 8) {
      case 0: s += "\x1b[" + std::to_string(random() % 2) + ";" + std::to_string(30 + random() % 8) + "m"; break;
      case 1: s += "\x1b[" + std::to_string(1 + random() % 24) + ";" + std::to_string(1 + random() % 80) + "H"; break;
      case 2: s += "\x1b[K"; break;
      case 3: s += "\x1b[0m\r\n"; break;
      default:
        for (int i = 0; i < 6; ++i) s += std::string(words[random() % 9]) + " ";
    }
  }
  return s;
}

// The 10 MB raw log of each emulation (the same board output in all four), written once a
// run into a private directory.
const std::string& RawLogDirectory() {
  static const bench::PrivateDirectory directory;
  static const bool written = [] {
    const std::string stream = AnsiStream(10u << 20);
    for (Emulation emulation : {Emulation::kTeletype, Emulation::kAnsi, Emulation::kAvatar, Emulation::kVt52})
      std::ofstream(directory.File(std::string(InfoOf(emulation).rawLogFile)), std::ios::binary) << stream;
    return true;
  }();
  (void)written;
  return directory.Path();
}

std::string RawLogPath(Emulation emulation) { return RawLogDirectory() + std::string(InfoOf(emulation).rawLogFile); }

int64_t RawLogSize(Emulation emulation) {
  return static_cast<int64_t>(std::filesystem::file_size(RawLogPath(emulation)));
}

Emulation EmulationOf(const benchmark::State& state) { return static_cast<Emulation>(state.range(0)); }

void EveryEmulation(benchmark::internal::Benchmark* b) {
  b->ArgName("emulation");
  for (Emulation emulation : {Emulation::kAnsi, Emulation::kAvatar, Emulation::kVt52, Emulation::kTeletype})
    b->Arg(static_cast<int>(emulation));
}

constexpr int kReplayTimeoutMs = 5 * 60 * 1000;
constexpr const char* kTimesFile = "TIMES";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program's key reader, counting how often the replay checks for a key.
class CountedKeys : public KeySource {
 public:
  explicit CountedKeys(KeyReader& keys) : keys_(keys) {}
  int ReadKey() override { return keys_.ReadKey(); }
  bool KeyAvailable() override {
    ++looks_;
    return keys_.KeyAvailable();
  }
  void FlushKeyboard() override { keys_.FlushKeyboard(); }
  bool PlayMacroKey(int key) override { return keys_.PlayMacroKey(key); }
  int64_t Looks() const { return looks_; }

 private:
  KeyReader& keys_;
  int64_t looks_ = 0;
};

// In the child on the terminal: the replay as the raw log viewer runs it, "+" typed three
// times to reach delay 0, then the emulation alone on the same file; both times and the
// number of key checks go to the times file.
int TimeReplayOnTheRealPlatform(Emulation emulation) {
  RealPlatform platform;
  KeyReader reader(platform, [](ErrorNumber, std::string_view) {});
  CountedKeys keys(reader);
  Colours colours;
  Ui ui(platform, keys, colours, [] { return false; });
  reader.SetPendingKeys(std::string(ReplayDelay::kStart, '+'));
  ReplayContext context{ui, {}, RawLogDirectory()};
  auto start = std::chrono::steady_clock::now();
  const bool ended = ReplayRawLog(context, emulation) == ReplayEnd::kEndOfFile;
  const double replay = SecondsSince(start);
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(emulation);
  start = std::chrono::steady_clock::now();
  FeedFile(emulator, RawLogPath(emulation), true);
  const double alone = SecondsSince(start);
  std::ofstream(RawLogDirectory() + kTimesFile) << replay << " " << alone << " " << keys.Looks() << "\n";
  return ended ? 0 : 1;
}

void BM_ReplayRawLogAtDelayZeroOnTheRealPlatform(benchmark::State& state) {
  const Emulation emulation = EmulationOf(state);
  const std::string times = RawLogDirectory() + kTimesFile;
  double replayed = 0, alone = 0;
  int64_t looks = 0;
  for (auto _ : state) {
    std::filesystem::remove(times);
    bench::TerminalRun run =
        bench::RunOnTerminal([&] { return TimeReplayOnTheRealPlatform(emulation); }, kReplayTimeoutMs);
    double replay = 0, emulationAlone = 0;
    int64_t keyLooks = 0;
    if (run.timedOut || run.exitCode != 0 || !(std::ifstream(times) >> replay >> emulationAlone >> keyLooks)) {
      state.SkipWithError("the replay did not run to the end of the file in time");
      break;
    }
    state.SetIterationTime(replay);
    replayed += replay;
    alone += emulationAlone;
    looks += keyLooks;
  }
  state.SetBytesProcessed(state.iterations() * RawLogSize(emulation));
  using benchmark::Counter;
  state.counters["emulation_alone_ms"] = Counter(alone * 1000, Counter::kAvgIterations);
  // Looked at by time, a replay checks for keys a few dozen times; by bytes (every 2 KB) it
  // would be some 5000 times.
  state.counters["key_checks"] = Counter(static_cast<double>(looks), Counter::kAvgIterations);
  if (alone > 0) state.counters["x_emulation"] = replayed / alone;
}
BENCHMARK(BM_ReplayRawLogAtDelayZeroOnTheRealPlatform)
    ->Apply(EveryEmulation)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_EmulationAloneOnTheRawLog(benchmark::State& state) {
  const Emulation emulation = EmulationOf(state);
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(emulation);
  for (auto _ : state) benchmark::DoNotOptimize(FeedFile(emulator, RawLogPath(emulation), true));
  state.SetBytesProcessed(state.iterations() * RawLogSize(emulation));
}
BENCHMARK(BM_EmulationAloneOnTheRawLog)->Apply(EveryEmulation)->Unit(benchmark::kMillisecond);

void BM_ScrollBackAddPerLine(benchmark::State& state) {
  ScrollBackBuffer buffer;
  const std::string line = "The quick brown fox jumps over the lazy dog, line of a bulletin board's menu.";
  for (auto _ : state) buffer.ScrollBackAdd(line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollBackAddPerLine);

// 50 MB through the emulation with the session's line keeping: with range(0) set each
// CR hands the current line to the scroll-back buffer, without it the line is dropped.
void BM_StreamWithScrollBack(benchmark::State& state) {
  static const std::string stream = AnsiStream(50u << 20);
  bool withScrollBack = state.range(0) != 0;
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  ScrollBackBuffer buffer;
  std::string currentLine;
  EmulationHooks hooks;
  hooks.record = [&](std::string_view shown, bool toCurrentLine) {
    if (!toCurrentLine) return;
    for (char c : shown) {
      if (c == '\r') {
        if (withScrollBack) buffer.ScrollBackAdd(currentLine);
        currentLine.clear();
      } else if (c != '\n' && currentLine.size() < ScrollBackBuffer::kLineWidth) {
        currentLine += c;
      }
    }
  };
  Emulator emulator(display, hooks);
  emulator.SetEmulation(Emulation::kAnsi);
  for (auto _ : state) emulator.Feed(stream);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_StreamWithScrollBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace korvelt
