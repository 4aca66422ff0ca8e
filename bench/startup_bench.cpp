// Start-up of the real program on a terminal to its main menu and out again: in a
// directory of its own files alone, and in one that also holds 200,000 other files (a
// download folder that grew), also side by side in one case.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "core/settings.h"
#include "iemsi/iemsi_packet.h"

namespace {

using korvelt::bench::PrivateDirectory;
using korvelt::bench::RunProgramOnTerminal;
using korvelt::bench::TerminalRun;

constexpr int kCrowd = 200000;
constexpr int kStartTimeoutMs = 60 * 1000;
// The banner takes the first key; F10 and Y then quit from the main menu.
const std::vector<std::string> kQuitAtOnce = {"KEYS=[ESC][F10]Y"};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// A program directory as a first start leaves it (configuration and IEMSI packets), with
// `others` more files.
std::unique_ptr<PrivateDirectory> ProgramDirectory(int others) {
  auto dir = std::make_unique<PrivateDirectory>();
  korvelt::Settings settings;
  korvelt::ApplyDefaults(settings, dir->Path());
  std::vector<uint8_t> record;
  korvelt::EncodeSettings(settings, record);
  WriteBytes(dir->File("KORVELT.CFG"), record);
  WriteBytes(dir->File(korvelt::kIemsiFileName), korvelt::EncodeIemsiFile({}));
  for (int i = 0; i < others; ++i) std::ofstream(dir->File("download_" + std::to_string(i) + ".zip"));
  return dir;
}

// Made once a run: the crowded one takes seconds to fill.
const PrivateDirectory& DirectoryWith(int others) {
  static std::map<int, std::unique_ptr<PrivateDirectory>> made;
  std::unique_ptr<PrivateDirectory>& dir = made[others];
  if (!dir) dir = ProgramDirectory(others);
  return *dir;
}

// One start to the main menu and out; false (with the case skipped) when it did not end
// by itself or not normally.
bool Ended(benchmark::State& state, const TerminalRun& run) {
  if (run.timedOut)
    state.SkipWithError("the program did not reach its main menu and quit in time");
  else if (run.exitCode != 0)
    state.SkipWithError("the program did not end normally");
  return !run.timedOut && run.exitCode == 0;
}

// The program's own start-up work: the start-up keys skip the banner's pause and quit, so
// nothing waits for the screen.
void BM_StartToMainMenuAndQuit(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const std::string& dir = DirectoryWith(others).Path();
  double cpu = 0;
  for (auto _ : state) {
    TerminalRun run = RunProgramOnTerminal(dir, kQuitAtOnce, kStartTimeoutMs);
    if (!Ended(state, run)) break;
    cpu += run.cpuSeconds;
  }
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToMainMenuAndQuit)
    ->ArgName("others")
    ->Arg(0)
    ->Arg(kCrowd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A user's start: the banner until its last line, a key, the main menu on the screen,
// F10, and Y once the question is asked (a key typed sooner is flushed). Notes when the
// menu appeared.
class UserAtTheScreen {
 public:
  std::string operator()(const std::string& written) {
    if (next_ == std::size(kCues)) return {};
    size_t at = written.find(kCues[next_].text, searchFrom_);
    if (at == std::string::npos) return {};
    searchFrom_ = at + std::strlen(kCues[next_].text);
    if (next_ == kMenuCue) menuAt_ = std::chrono::steady_clock::now();
    return kCues[next_++].keys;
  }
  std::chrono::steady_clock::time_point MenuAt() const { return menuAt_; }

 private:
  struct Cue {
    const char* text;
    const char* keys;
  };
  static constexpr Cue kCues[] = {{"COMMUNICATIONS SOFTWARE", " "}, {"MENU", "\x1b[21~"}, {"QUIT KORVELT? (Y/N)", "y"}};
  static constexpr size_t kMenuCue = 1;
  size_t next_ = 0, searchFrom_ = 0;
  std::chrono::steady_clock::time_point menuAt_{};
};

// Seconds from the start to the main menu on the screen, and the child's CPU seconds.
bool StartAsAUser(benchmark::State& state, int others, double& toMenu, double& cpu) {
  UserAtTheScreen user;
  const auto start = std::chrono::steady_clock::now();
  TerminalRun run = RunProgramOnTerminal(DirectoryWith(others).Path(), {}, kStartTimeoutMs, std::ref(user));
  if (!Ended(state, run)) return false;
  toMenu = std::chrono::duration<double>(user.MenuAt() - start).count();
  cpu = run.cpuSeconds;
  return true;
}

// The crowded start against the empty one as a user sees them, one of each per iteration:
// wall_ratio (to the main menu on the screen) and cpu_ratio are crowded / empty.
void BM_MainMenuAmong200000FilesAgainstEmpty(benchmark::State& state) {
  DirectoryWith(0);
  DirectoryWith(kCrowd);
  double emptyCpu = 0, crowdedCpu = 0, emptyWall = 0, crowdedWall = 0;
  for (auto _ : state) {
    double wall = 0, cpu = 0;
    if (!StartAsAUser(state, 0, wall, cpu)) break;
    emptyWall += wall;
    emptyCpu += cpu;
    if (!StartAsAUser(state, kCrowd, wall, cpu)) break;
    crowdedWall += wall;
    crowdedCpu += cpu;
    state.SetIterationTime(wall);
  }
  using benchmark::Counter;
  state.counters["empty_menu_ms"] = Counter(emptyWall * 1000, Counter::kAvgIterations);
  state.counters["crowded_menu_ms"] = Counter(crowdedWall * 1000, Counter::kAvgIterations);
  state.counters["empty_cpu_ms"] = Counter(emptyCpu * 1000, Counter::kAvgIterations);
  state.counters["crowded_cpu_ms"] = Counter(crowdedCpu * 1000, Counter::kAvgIterations);
  if (emptyWall > 0) state.counters["wall_ratio"] = crowdedWall / emptyWall;
  if (emptyCpu > 0) state.counters["cpu_ratio"] = crowdedCpu / emptyCpu;
}
BENCHMARK(BM_MainMenuAmong200000FilesAgainstEmpty)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
