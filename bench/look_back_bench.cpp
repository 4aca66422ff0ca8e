// Raw log replay at delay 0 against the emulation alone on the same 10 MB file, and the
// scroll-back buffer's cost per line under a 50 MB received stream.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/fake_platform.h"
#include "platform/key_codes.h"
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

// The 10 MB raw log, written once.
const std::string& RawLogDirectory() {
  static const std::string directory = [] {
    std::string path = std::filesystem::temp_directory_path() / ("korvelt_replay_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path + "/RAWLOG.ANS", std::ios::binary) << AnsiStream(10u << 20);
    return path + "/";
  }();
  return directory;
}

int64_t RawLogSize() { return static_cast<int64_t>(std::filesystem::file_size(RawLogDirectory() + "RAWLOG.ANS")); }

void BM_ReplayRawLogAtDelayZero(benchmark::State& state) {
  FakePlatform platform;
  DirectKeySource keys(platform);
  Colours colours;
  Ui ui(platform, keys, colours, [] { return false; });
  ReplayContext context{ui, {}, RawLogDirectory()};
  for (auto _ : state) {
    for (int i = 0; i < ReplayDelay::kStart; ++i) platform.keyboard.Press('+');
    benchmark::DoNotOptimize(ReplayRawLog(context, Emulation::kAnsi));
  }
  state.SetBytesProcessed(state.iterations() * RawLogSize());
}
BENCHMARK(BM_ReplayRawLogAtDelayZero)->Unit(benchmark::kMillisecond);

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
