// Throughput of each emulation and the screen writer, with libvterm as the reference.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <random>
#include <string>

#include "platform/screen_buffer.h"
#include "terminal/emulation.h"
#include "terminal/screen_writer.h"

namespace korvelt {
namespace {

// About 1 MiB as boards send it: text lines, colour changes, cursor moves, line and
// screen clears.
const std::string& MixedAnsiStream() {
  static const std::string stream = [] {
    std::mt19937 random(1234);
    const char* words[] = {"the",      "board",  "message",      "area",
                           "files",    "sysop",  "\xb0\xb1\xb2", "\xc4\xc4\xc4\xc4",
                           "download", "[Q]uit", "caller",       "node"};
    std::string s;
    while (s.size() < (1u << 20)) {
      switch (random() % 8) {
        case 0:
          s += "\x1b[" + std::to_string(random() % 2) + ";" + std::to_string(30 + random() % 8) + ";" +
               std::to_string(40 + random() % 8) + "m";
          break;
        case 1: s += "\x1b[" + std::to_string(1 + random() % 24) + ";" + std::to_string(1 + random() % 80) + "H"; break;
        case 2: s += "\x1b[" + std::to_string(1 + random() % 4) + "ABCD"[random() % 4]; break;
        case 3: s += random() % 40 == 0 ? "\x1b[2J" : "\x1b[K"; break;
        case 4: s += "\x1b[0m\r\n"; break;
        default:
          for (int i = 0; i < 8; ++i) s += std::string(words[random() % 12]) + " ";
      }
    }
    return s;
  }();
  return stream;
}

const std::string& PlainText() {
  static const std::string text = [] {
    std::string s;
    while (s.size() < (1u << 20)) s += "The quick brown fox jumps over the lazy dog 0123456789.\r\n";
    return s;
  }();
  return text;
}

void FeedThrough(benchmark::State& state, Emulation emulation, const std::string& stream) {
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(emulation);
  for (auto _ : state) {
    emulator.Feed(stream);
    benchmark::DoNotOptimize(screen.AllCells().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

void BM_Teletype(benchmark::State& state) { FeedThrough(state, Emulation::kTeletype, MixedAnsiStream()); }
void BM_Ansi(benchmark::State& state) { FeedThrough(state, Emulation::kAnsi, MixedAnsiStream()); }
void BM_Avatar(benchmark::State& state) { FeedThrough(state, Emulation::kAvatar, MixedAnsiStream()); }
void BM_Vt52(benchmark::State& state) { FeedThrough(state, Emulation::kVt52, MixedAnsiStream()); }

// As a session that takes one byte at a time from the receive ring feeds it.
void BM_AnsiByteAtATime(benchmark::State& state) {
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(Emulation::kAnsi);
  const std::string& stream = MixedAnsiStream();
  for (auto _ : state) {
    for (char c : stream) emulator.Feed(static_cast<uint8_t>(c));
    benchmark::DoNotOptimize(screen.AllCells().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

void BM_ScreenWriter(benchmark::State& state) {
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  const std::string& text = PlainText();
  for (auto _ : state) {
    for (char c : text) display.WriteToScreen(static_cast<uint8_t>(c));
    benchmark::DoNotOptimize(screen.AllCells().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// libvterm, reached through dlopen so that the build needs no link change; skipped when
// the library is not installed.
struct Libvterm {
  using New = void* (*)(int, int);
  using SetUtf8 = void (*)(void*, int);
  using InputWrite = size_t (*)(void*, const char*, size_t);
  using ObtainScreen = void* (*)(void*);
  using ScreenReset = void (*)(void*, int);
  using Free = void (*)(void*);

  Libvterm() {
    handle = dlopen("libvterm.so.0", RTLD_NOW);
    if (!handle) return;
    create = reinterpret_cast<New>(dlsym(handle, "vterm_new"));
    setUtf8 = reinterpret_cast<SetUtf8>(dlsym(handle, "vterm_set_utf8"));
    write = reinterpret_cast<InputWrite>(dlsym(handle, "vterm_input_write"));
    obtainScreen = reinterpret_cast<ObtainScreen>(dlsym(handle, "vterm_obtain_screen"));
    screenReset = reinterpret_cast<ScreenReset>(dlsym(handle, "vterm_screen_reset"));
    destroy = reinterpret_cast<Free>(dlsym(handle, "vterm_free"));
  }
  bool Usable() const { return handle && create && setUtf8 && write && obtainScreen && screenReset && destroy; }

  void* handle = nullptr;
  New create = nullptr;
  SetUtf8 setUtf8 = nullptr;
  InputWrite write = nullptr;
  ObtainScreen obtainScreen = nullptr;
  ScreenReset screenReset = nullptr;
  Free destroy = nullptr;
};

void BM_LibvtermReference(benchmark::State& state) {
  static Libvterm vterm;
  if (!vterm.Usable()) {
    state.SkipWithError("libvterm.so.0 is not installed (Debian libvterm-dev)");
    return;
  }
  void* terminal = vterm.create(25, 80);
  vterm.setUtf8(terminal, 0);
  vterm.screenReset(vterm.obtainScreen(terminal), 1);
  const std::string& stream = MixedAnsiStream();
  for (auto _ : state) benchmark::DoNotOptimize(vterm.write(terminal, stream.data(), stream.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
  vterm.destroy(terminal);
}

BENCHMARK(BM_Teletype);
BENCHMARK(BM_Ansi);
BENCHMARK(BM_Avatar);
BENCHMARK(BM_Vt52);
BENCHMARK(BM_AnsiByteAtATime);
BENCHMARK(BM_ScreenWriter);
BENCHMARK(BM_LibvtermReference);

}  // namespace
}  // namespace korvelt
