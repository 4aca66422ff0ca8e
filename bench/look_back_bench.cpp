// Raw log replay at delay 0 as the program runs it (the real platform on a terminal: its
// key polls, screen updates and the key reader) against the emulation alone on the same
// 10 MB file, and the scroll-back buffer's cost per line under a 50 MB received stream.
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

// The 10 MB raw log, written once a run into a private directory.
const std::string& RawLogDirectory() {
  static const bench::PrivateDirectory directory;
  static const bool written = [] {
    std::ofstream(directory.File("RAWLOG.ANS"), std::ios::binary) << AnsiStream(10u << 20);
    return true;
  }();
  (void)written;
  return directory.Path();
}

int64_t RawLogSize() { return static_cast<int64_t>(std::filesystem::file_size(RawLogDirectory() + "RAWLOG.ANS")); }

constexpr int kReplayTimeoutMs = 5 * 60 * 1000;
constexpr const char* kTimesFile = "TIMES";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In the child on the terminal: the replay as the raw log viewer runs it, "+" typed three
// times to reach delay 0, then the emulation alone on the same file; both times go to
// the times file.
int TimeReplayOnTheRealPlatform(const std::string& directory) {
  RealPlatform platform;
  KeyReader keys(platform, [](ErrorNumber, std::string_view) {});
  Colours colours;
  Ui ui(platform, keys, colours, [] { return false; });
  keys.SetPendingKeys(std::string(ReplayDelay::kStart, '+'));
  ReplayContext context{ui, {}, directory};
  auto start = std::chrono::steady_clock::now();
  const bool ended = ReplayRawLog(context, Emulation::kAnsi) == ReplayEnd::kEndOfFile;
  const double replay = SecondsSince(start);
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(Emulation::kAnsi);
  start = std::chrono::steady_clock::now();
  FeedFile(emulator, directory + "RAWLOG.ANS", true);
  const double alone = SecondsSince(start);
  std::ofstream(directory + kTimesFile) << replay << " " << alone << "\n";
  return ended ? 0 : 1;
}

void BM_ReplayRawLogAtDelayZeroOnTheRealPlatform(benchmark::State& state) {
  const std::string& directory = RawLogDirectory();
  double replayed = 0, alone = 0;
  for (auto _ : state) {
    std::filesystem::remove(directory + kTimesFile);
    bench::TerminalRun run =
        bench::RunOnTerminal([&] { return TimeReplayOnTheRealPlatform(directory); }, kReplayTimeoutMs);
    double replay = 0, emulation = 0;
    if (run.timedOut || run.exitCode != 0 || !(std::ifstream(directory + kTimesFile) >> replay >> emulation)) {
      state.SkipWithError("the replay did not run to the end of the file in time");
      break;
    }
    state.SetIterationTime(replay);
    replayed += replay;
    alone += emulation;
  }
  state.SetBytesProcessed(state.iterations() * RawLogSize());
  using benchmark::Counter;
  state.counters["emulation_alone_ms"] = Counter(alone * 1000, Counter::kAvgIterations);
  if (alone > 0) state.counters["x_emulation"] = replayed / alone;
}
BENCHMARK(BM_ReplayRawLogAtDelayZeroOnTheRealPlatform)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_EmulationAloneOnTheRawLog(benchmark::State& state) {
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(Emulation::kAnsi);
  for (auto _ : state) benchmark::DoNotOptimize(FeedFile(emulator, RawLogDirectory() + "RAWLOG.ANS", true));
  state.SetBytesProcessed(state.iterations() * RawLogSize());
}
BENCHMARK(BM_EmulationAloneOnTheRawLog)->Unit(benchmark::kMillisecond);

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
