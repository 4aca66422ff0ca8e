// Presenting the screen on a real terminal (a pseudo-terminal drained by a thread):
// a full-screen redraw and a one-cell change.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/curses_console.h"

namespace korvelt {
namespace {

// A terminal of 80 x 25 whose output is read and thrown away, counting the bytes.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    winsize size{};
    size.ws_row = ScreenBuffer::kRows;
    size.ws_col = ScreenBuffer::kColumns;
    openpty(&master_, &slave_, nullptr, nullptr, &size);
    reader_ = std::thread([this] { Drain(); });
  }
  ~DrainedTerminal() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }
  int Slave() const { return slave_; }
  int64_t Bytes() const { return bytes_; }

 private:
  void Drain() {
    char buffer[65536];
    while (!stop_) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      ssize_t count = read(master_, buffer, sizeof buffer);
      if (count > 0) bytes_ += count;
    }
  }
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> bytes_{0};
  std::thread reader_;
};

void FillScreen(ScreenBuffer& screen, int round) {
  for (int row = 1; row <= ScreenBuffer::kRows; ++row)
    for (int column = 1; column <= ScreenBuffer::kColumns; ++column)
      screen.Put(column, row, static_cast<uint8_t>(0xB0 + (row + column + round) % 40),
                 static_cast<uint8_t>((row * 7 + column + round) & 0x7F));
}

// A started console on a drained terminal; reports the bytes each present sent.
struct ConsoleBench {
  DrainedTerminal terminal;
  CursesConsole console{terminal.Slave(), terminal.Slave()};
  ScreenBuffer screen;
  int64_t bytesBefore = 0;

  explicit ConsoleBench(bool filled) {
    setenv("TERM", "xterm-256color", 1);
    if (filled) FillScreen(screen, 0);
    console.Present(screen);
    bytesBefore = terminal.Bytes();
  }
  void Report(benchmark::State& state) {
    state.counters["bytes_per_present"] = benchmark::Counter(static_cast<double>(terminal.Bytes() - bytesBefore) /
                                                             static_cast<double>(state.iterations()));
    console.Stop();
  }
};

// Every cell changes, each in another colour: the worst case.
void BM_PresentFullRedraw(benchmark::State& state) {
  ConsoleBench bench(false);
  int round = 0;
  for (auto _ : state) {
    FillScreen(bench.screen, ++round);
    bench.console.Present(bench.screen);
  }
  bench.Report(state);
}
BENCHMARK(BM_PresentFullRedraw)->Unit(benchmark::kMicrosecond);

void BM_PresentOneCellChange(benchmark::State& state) {
  ConsoleBench bench(true);
  int round = 0;
  for (auto _ : state) {
    bench.screen.Put(40, 13, static_cast<uint8_t>('A' + (++round % 26)), 0x1E);
    bench.console.Present(bench.screen);
  }
  bench.Report(state);
}
BENCHMARK(BM_PresentOneCellChange)->Unit(benchmark::kMicrosecond);

void BM_PresentUnchanged(benchmark::State& state) {
  ConsoleBench bench(true);
  for (auto _ : state) bench.console.Present(bench.screen);
  bench.Report(state);
}
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMicrosecond);

// Terminal mode's usual work: text in one colour scrolling up a line at a time.
void BM_PresentScrollingText(benchmark::State& state) {
  ConsoleBench bench(false);
  int line = 0;
  for (auto _ : state) {
    bench.screen.ScrollUp(Window{1, 1, 80, 24}, 1, kWhiteOnBlack);
    bench.screen.WriteText(1, 24, "Line " + std::to_string(++line) + ": the quick brown fox jumps over the lazy dog",
                           kWhiteOnBlack);
    bench.console.Present(bench.screen);
  }
  bench.Report(state);
}
BENCHMARK(BM_PresentScrollingText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvelt
