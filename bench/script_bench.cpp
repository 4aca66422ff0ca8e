// Cost of script steps: a GOTO to the last label of a 10,000-line script, a WHILE loop of
// 1,000 turns over a 1,000-line file, one WHILE turn at the top and at the end of a
// 10,000-line script, a RECEIVE waiting while data streams in, a Lua wait on ten texts
// over the same data as one RECEIVE, and an idle Lua step. The loops report their steps'
// times (p99_step_us, max_step_us, steps): no step may keep the session long. The maximum
// also holds the machine's own hiccups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "automation/key_tokens.h"
#include "automation/lua_script.h"
#include "automation/script_runner.h"
#include "bench_support.h"
#include "platform/fake_platform.h"

namespace korvelt {
namespace {

class CountingCall : public LuaCall {
 public:
  void Send(std::string_view bytes) override { sent += bytes.size(); }
  void HangUp() override {}
  uint16_t ConnectSpeed() override { return 2400; }
  bool AutoDialActive() override { return false; }
  void MinimumSpeedFailed() override {}
  int SecondsOnLine() override { return 0; }
  bool IemsiOver() override { return true; }
  void ClearScreen() override {}
  bool LogOpen() override { return false; }
  void LogLine(std::string_view) override {}
  void OpenCapture(const std::string&) override {}
  void CloseCapture() override {}
  void SetPrinterCapture(bool) override {}
  std::optional<int> RunTransfer(bool, const std::string&) override { return 1; }
  void SendKeys(std::string_view bytes) override { sent += bytes.size(); }
  void ShowText(std::string_view) override {}
  std::string EntryName() override { return {}; }
  std::string EntryNumber() override { return {}; }
  std::optional<int> RunTransferWith(bool, char, const std::string&) override { return 1; }
  size_t sent = 0;
};

struct ScriptWorld {
  ScriptWorld()
      : keys(platform, [](ErrorNumber, std::string_view) {}),
        ui(platform, keys, settings.colours, [] { return true; }) {
    ApplyDefaults(settings, scratch.Path());
    settings.scriptTimeout = 20;
    runner.SetCall(&call);
    lua.SetCall(&call);
  }
  std::string Write(const std::string& text, const char* name = "BENCH.SPT") {
    std::string path = scratch.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Runs steps until the script ends, keeping each step's time in microseconds.
  void StepToEnd(const std::function<void()>& betweenSteps = {}) {
    while (runner.Running()) {
      auto start = std::chrono::steady_clock::now();
      runner.ScriptStep();
      steps.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (betweenSteps) betweenSteps();
    }
  }
  void Report(benchmark::State& state) {
    std::sort(steps.begin(), steps.end());
    if (steps.empty()) return;
    state.counters["p99_step_us"] = steps[steps.size() * 99 / 100];
    state.counters["max_step_us"] = steps.back();
    state.counters["steps"] = static_cast<double>(steps.size()) / static_cast<double>(state.iterations());
  }

  std::vector<double> steps;

  bench::PrivateDirectory scratch;
  FakePlatform platform;
  Settings settings;
  bool quit = false;
  KeyReader keys;
  Ui ui;
  FileList fileList;
  std::string password;
  CountingCall call;
  ScriptRunner runner{ScriptServices{platform, ui, settings, keys, [](ErrorNumber, std::string_view) {},
                                     [this](std::string_view t) {
                                       return ExpandKeyTokens(t, TokenContext{settings, quit});
                                     },
                                     fileList, password}};
  LuaScript lua{ScriptServices{platform, ui, settings, keys, [](ErrorNumber, std::string_view) {},
                               [this](std::string_view t) {
                                 return ExpandKeyTokens(t, TokenContext{settings, quit});
                               },
                               fileList, password},
                {}};
};

void BM_GotoTheLastLabelOf10000Lines(benchmark::State& state) {
  ScriptWorld world;
  std::string text = "GOTO :END\r\n";
  for (int i = 0; i < 10000; ++i) text += "SEND line " + std::to_string(i) + " of the script#\r\n";
  const std::string path = world.Write(text + ":END\r\n");
  for (auto _ : state) {
    world.runner.StartScript(path);
    world.StepToEnd();
  }
  world.Report(state);
}
BENCHMARK(BM_GotoTheLastLabelOf10000Lines)->Unit(benchmark::kMillisecond);

void BM_While1000TurnsOver1000Lines(benchmark::State& state) {
  ScriptWorld world;
  std::string text;
  for (int i = 0; i < 996; ++i) text += "; comment line " + std::to_string(i) + "\r\n";
  const std::string path = world.Write(text + "WHILE .NOT.INBU(stop)\r\nSEND x\r\nWEND\r\nSTOP\r\n");
  for (auto _ : state) {
    world.call.sent = 0;
    world.runner.Window().Clear();
    world.runner.StartScript(path);
    world.StepToEnd([&world] {
      if (world.call.sent == 1000) {
        for (char c : std::string_view("stop")) world.runner.FeedReceived(static_cast<uint8_t>(c));
        ++world.call.sent;
      }
    });
  }
  world.Report(state);
}
BENCHMARK(BM_While1000TurnsOver1000Lines)->Unit(benchmark::kMillisecond);

// One turn of a WHILE loop (WHILE, SEND, WEND) standing at the top or at the end of a
// 10,000-line script: a turn costs the same wherever the loop stands.
void WhileTurnIn10000Lines(benchmark::State& state, bool atEnd) {
  ScriptWorld world;
  std::string filler;
  for (int i = 0; i < 10000; ++i) filler += "; comment line " + std::to_string(i) + " of the script\r\n";
  const std::string loop = "WHILE .NOT.INBU(stop)\r\nSEND x\r\nWEND\r\n";
  const std::string path = world.Write(atEnd ? filler + loop + "STOP\r\n" : loop + filler + "STOP\r\n");
  world.runner.StartScript(path);
  for (auto _ : state) {
    const size_t sent = world.call.sent;
    while (world.call.sent == sent && world.runner.Running()) world.runner.ScriptStep();
  }
  if (!world.runner.Running()) state.SkipWithError("the script ended");
}
void BM_WhileTurnAtTheTopOf10000Lines(benchmark::State& state) { WhileTurnIn10000Lines(state, false); }
void BM_WhileTurnAtTheEndOf10000Lines(benchmark::State& state) { WhileTurnIn10000Lines(state, true); }
BENCHMARK(BM_WhileTurnAtTheTopOf10000Lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhileTurnAtTheEndOf10000Lines)->Unit(benchmark::kMicrosecond);

// 4 KB received and one step, as a session pass does while a RECEIVE waits.
void BM_ReceiveWaitsWhileDataStreams(benchmark::State& state) {
  ScriptWorld world;
  world.runner.StartScript(world.Write("RECEIVE never seen text\r\n"));
  world.runner.ScriptStep();
  const std::string chunk(4096, 'k');
  for (auto _ : state) {
    for (char c : chunk) world.runner.FeedReceived(static_cast<uint8_t>(c));
    world.runner.ScriptStep();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_ReceiveWaitsWhileDataStreams);

// 10 MB of received text in the 4 KB runs a session pass hands on, one step after each:
// one RECEIVE, and a Lua wait on ten texts (neither ever arrives).
constexpr size_t kStreamBytes = 10 << 20;
constexpr size_t kRunBytes = 4096;

std::string StreamRun() {
  std::string run;
  while (run.size() < kRunBytes) run += "Message 4711 from Jane Doe to All: the board is up again.\r\n";
  run.resize(kRunBytes);
  return run;
}

void BM_SptReceiveOver10MB(benchmark::State& state) {
  ScriptWorld world;
  world.runner.StartScript(world.Write("RECEIVE never seen text\r\n"));
  const std::string run = StreamRun();
  for (auto _ : state) {
    for (size_t fed = 0; fed < kStreamBytes; fed += run.size()) {
      for (char c : run) world.runner.FeedReceived(static_cast<uint8_t>(c));
      world.runner.ScriptStep();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
}
BENCHMARK(BM_SptReceiveOver10MB)->Unit(benchmark::kMillisecond);

void BM_LuaWaitOnTenTextsOver10MB(benchmark::State& state) {
  ScriptWorld world;
  world.lua.Start(world.Write(R"(korvelt.wait({"never 1", "never 2", "never 3", "never 4", "never 5", "never 6",
                                                "never 7", "never 8", "never 9", "never seen text"}, 1e9))",
                              "BENCH.LUA"));
  const std::string run = StreamRun();
  for (auto _ : state) {
    for (size_t fed = 0; fed < kStreamBytes; fed += run.size()) {
      world.lua.FeedReceived(run);
      world.lua.Step();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
}
BENCHMARK(BM_LuaWaitOnTenTextsOver10MB)->Unit(benchmark::kMillisecond);

// A pass with nothing received while a Lua script waits for a text.
void BM_LuaIdleStep(benchmark::State& state) {
  ScriptWorld world;
  world.lua.Start(world.Write(R"(korvelt.wait({"Password:", "name?"}, 1e9))", "BENCH.LUA"));
  for (auto _ : state) world.lua.Step();
}
BENCHMARK(BM_LuaIdleStep);

}  // namespace
}  // namespace korvelt
