// Per-byte cost of the capture file and the raw log as a received stream reaches them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "platform/clock.h"
#include "platform/fake_platform.h"
#include "terminal/capture.h"
#include "terminal/raw_log.h"
#include "toolkit/ui.h"

namespace korvelt {
namespace {

// One received byte after another into the raw log, on the real clock and disk.
void BM_RawLogBytes(benchmark::State& state) {
  bench::PrivateDirectory scratch;
  const std::string& directory = scratch.Path();
  SystemClock clock;
  bool rawLogging = true;
  RawLog raw(clock, {}, rawLogging);
  raw.Open(Emulation::kAnsi, directory);
  uint8_t byte = 0;
  for (auto _ : state) {
    char stored = static_cast<char>(byte++ | 0x20);
    raw.Bytes({&stored, 1}, false);
  }
  raw.Close();
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_RawLogBytes);

// One shown character after another into an active capture file.
void BM_CaptureBytes(benchmark::State& state) {
  bench::PrivateDirectory scratch;
  const std::string& directory = scratch.Path();
  FakePlatform platform;
  DirectKeySource keys(platform);
  Colours colours;
  Ui ui(platform, keys, colours, [] { return true; });
  bool logOn = false;
  SessionLog log(platform.clock, {}, logOn);
  Capture capture(ui, {}, log);
  platform.keyboard.Type("Y\r");
  capture.CaptureMenu(directory, false);
  char glyph = 'a';
  for (auto _ : state) {
    capture.CaptureWrite(false, {&glyph, 1});
    platform.clock.Advance(1);  // about a byte a millisecond, as from a fast line
  }
  capture.CloseAtEnd(false);
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_CaptureBytes);

}  // namespace
}  // namespace korvelt
