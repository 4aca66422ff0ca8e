// libFuzzer target: a script and a board's text fed together. The input is the script, a
// NUL, then the board's bytes; the runner steps the script while the board's bytes arrive
// a few at a time and the clock moves, as in a call. Commands that touch files outside the
// call (DELETE, RENAME, COPY, directories, CHAIN) leave an input unrun, so that the
// fuzzer never writes where it should not; DOS runs nothing (the fake platform), CAPTURE
// goes to the recorded call.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "automation/key_reader.h"
#include "automation/key_tokens.h"
#include "automation/script_runner.h"
#include "automation/script_text.h"
#include "core/settings.h"
#include "platform/fake_platform.h"
#include "toolkit/ui.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;

constexpr int kStepsPerByte = 4;
constexpr int kMostSteps = 3000;
constexpr size_t kMostSent = 64 * 1024;

void Require(bool condition) {
  if (!condition) std::abort();
}

class QuietCall : public ScriptCall {
 public:
  void Send(std::string_view bytes) override { sent += bytes.size(); }
  void HangUp() override {}
  uint16_t ConnectSpeed() override { return 2400; }
  bool AutoDialActive() override { return false; }
  void MinimumSpeedFailed() override {}
  int SecondsOnLine() override { return 1; }
  bool IemsiOver() override { return true; }
  void ClearScreen() override {}
  bool LogOpen() override { return true; }
  void LogLine(std::string_view) override {}
  void OpenCapture(const std::string&) override {}
  void CloseCapture() override {}
  void SetPrinterCapture(bool) override {}
  std::optional<int> RunTransfer(bool, const std::string&) override { return 0; }
  size_t sent = 0;
};

const std::string& WorkDirectory() {
  static const std::string path = [] {
    std::string pattern =
        fs::is_directory("/dev/shm") ? "/dev/shm/korvelt-script-fuzz-XXXXXX" : "/tmp/korvelt-script-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
    return pattern + "/";
  }();
  return path;
}

bool TouchesFiles(std::string_view script) {
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    switch (CommandOf(StripEnclosing(script.substr(start, end - start)))) {
      case ScriptCommand::kDelete:
      case ScriptCommand::kRename:
      case ScriptCommand::kCopy:
      case ScriptCommand::kMakeDirectory:
      case ScriptCommand::kRemoveDirectory:
      case ScriptCommand::kChain: return true;
      default: break;
    }
    start = end + 1;
  }
  return false;
}

void RunScript(std::string_view script, std::string_view board) {
  FakePlatform platform;
  Settings settings;
  ApplyDefaults(settings, WorkDirectory());
  settings.programPath = settings.scriptPath = settings.uploadPath = settings.downloadPath = WorkDirectory();
  settings.userName = "Jane Q Doe";
  settings.scriptTimeout = 5;
  ErrorReporter quiet = [](ErrorNumber, std::string_view) {};
  KeyReader keys(platform, quiet);
  Ui ui(platform, keys, settings.colours, [] { return false; });
  bool quit = false;
  FileList fileList;
  std::string password = "se#cret";
  ScriptRunner runner(ScriptServices{platform, ui, settings, keys, quiet,
                                     [&](std::string_view text) {
                                       return ExpandKeyTokens(text, TokenContext{settings, quit});
                                     },
                                     fileList, password});
  QuietCall call;
  runner.SetCall(&call);
  std::string path = WorkDirectory() + "FUZZ.SPT";
  std::ofstream(path, std::ios::binary).write(script.data(), static_cast<std::streamsize>(script.size()));
  if (!runner.StartScript(path)) return;
  size_t fed = 0;
  try {
    for (int step = 0; step < kMostSteps && runner.Running(); ++step) {
      if (step % kStepsPerByte == 0 && fed < board.size()) runner.FeedReceived(static_cast<uint8_t>(board[fed++]));
      if (fed == board.size() && step % 16 == 0) platform.clock.Advance(1000);  // the board has gone quiet
      runner.ScriptStep();
      Require(call.sent <= kMostSent + static_cast<size_t>(step) * kMaxKeyText);
    }
  } catch (const FakeStall&) {
    // A command that waits for a key (a box, a question): nobody is at this keyboard.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view script = input.substr(0, split);
  std::string_view board = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  if (TouchesFiles(script)) return 0;
  RunScript(script, board);
  return 0;
}
