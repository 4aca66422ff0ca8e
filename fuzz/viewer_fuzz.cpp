// libFuzzer target: the files the program shows again, hostile: a raw log replayed in each
// emulation, and KORVELT.BIN paged through in the snapshot viewer. The first byte chooses
// the viewer (its row in kViewers), the second how many keys follow, each a byte naming a
// key from kKeys; the rest is the file. ESC ends every session the keys leave open.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "terminal/emulation.h"
#include "terminal/raw_log_replay.h"
#include "terminal/snapshots.h"
#include "toolkit/key_source.h"
#include "toolkit/ui.h"

namespace {

using namespace korvelt;
namespace fs = std::filesystem;

const std::string& WorkDirectory() {
  static const std::string path = [] {
    std::string pattern =
        fs::is_directory("/dev/shm") ? "/dev/shm/korvelt-viewer-fuzz-XXXXXX" : "/tmp/korvelt-viewer-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
    return pattern + "/";
  }();
  return path;
}

const int kKeys[] = {keys::kPgUp, keys::kPgDn, keys::kHome,  keys::kEnd,   keys::kUp,
                     keys::kDown, keys::kLeft, keys::kRight, keys::kEnter, '+',
                     '-',         ' ',         'x',          keys::F(1),   keys::kEscape};

const char* const kRawLogs[] = {"RAWLOG.TXT", "RAWLOG.ANS", "RAWLOG.AVT", "RAWLOG.V52"};
const Emulation kEmulations[] = {Emulation::kTeletype, Emulation::kAnsi, Emulation::kAvatar, Emulation::kVt52};

void Place(const char* name, std::string_view bytes) {
  for (const auto& entry : fs::directory_iterator(WorkDirectory())) fs::remove_all(entry.path());
  std::ofstream(WorkDirectory() + name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Bench {
  FakePlatform platform;
  DirectKeySource keys{platform};
  Settings settings;
  Ui ui{platform, keys, settings.colours, [] { return false; }};
  ErrorReporter quiet = [](ErrorNumber, std::string_view) {};

  void TypeKeys(std::string_view choices) {
    for (char c : choices) platform.keyboard.Press(kKeys[static_cast<uint8_t>(c) % std::size(kKeys)]);
    for (int i = 0; i < 4; ++i) platform.keyboard.Press(keys::kEscape);
  }
};

void ReplayRawLogs(std::string_view choices, std::string_view file) {
  for (size_t i = 0; i < std::size(kRawLogs); ++i) {
    Bench bench;
    Place(kRawLogs[i], file);
    bench.TypeKeys(choices);
    try {
      ReplayRawLog(ReplayContext{bench.ui, bench.quiet, WorkDirectory()}, kEmulations[i]);
    } catch (const FakeStall&) {}
  }
}

void ViewSnapshots(std::string_view choices, std::string_view file) {
  Bench bench;
  Place("KORVELT.BIN", file);
  bench.TypeKeys(choices);
  try {
    SnapshotViewer(bench.ui, WorkDirectory(), bench.quiet);
  } catch (const FakeStall&) {}
}

struct Viewer {
  const char* name;
  void (*view)(std::string_view choices, std::string_view file);
};

const Viewer kViewers[] = {{"raw logs", ReplayRawLogs}, {"snapshots", ViewSnapshots}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] >= std::size(kViewers)) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t keyCount = std::min<size_t>(data[1], rest.size());
  kViewers[data[0]].view(rest.substr(0, keyCount), rest.substr(keyCount));
  return 0;
}
