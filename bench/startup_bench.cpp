// Wall time from starting the real program on a terminal to its main menu, with the
// banner skipped by start-up keys (the keys then quit at once).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.h"

namespace {

std::string PrepareDirectory() {
  std::string dir = (std::filesystem::temp_directory_path() / "korvelt-startup-bench").string();
  std::filesystem::create_directories(dir);
  korvelt::Settings settings;
  korvelt::ApplyDefaults(settings, dir);
  std::vector<uint8_t> record;
  korvelt::EncodeSettings(settings, record);
  std::ofstream(dir + "/KORVELT.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<long>(record.size()));
  return dir;
}

// Runs the program on a pseudo-terminal of 80 x 25 until it ends, draining its output.
int RunOnTerminal(const std::string& dir, const char* keys) {
  winsize size{25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    execl(KORVELT_BINARY, KORVELT_BINARY, keys, static_cast<char*>(nullptr));
    _exit(127);
  }
  char buffer[65536];
  while (read(master, buffer, sizeof buffer) > 0) {}
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_StartToMainMenuAndQuit(benchmark::State& state) {
  std::string dir = PrepareDirectory();
  for (auto _ : state) {
    int code = RunOnTerminal(dir, "KEYS=[ESC]Y");
    if (code != 0) state.SkipWithError("the program did not end normally");
  }
}
BENCHMARK(BM_StartToMainMenuAndQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
