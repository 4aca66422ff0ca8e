// The raw log viewer: its menu, and the replay loop with its delay, pause and keys.
#include "terminal/raw_log_replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "terminal/sauce.h"
#include "terminal/screen_writer.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

namespace {

constexpr uint8_t kEndOfTextByte = 0x1A;
constexpr uint8_t kTitleAttribute = MakeAttribute(kWhite, kRed);
constexpr int kDelayColumn = 65;
constexpr int kReplayRows = 24;
// At delay 0 the log goes to the emulation in blocks, and the keyboard is looked at (and
// the screen shown) once this much time has passed, or this many bytes without a tick of
// the clock.
constexpr size_t kUndelayedBlock = 16 * 1024;
constexpr int64_t kUndelayedKeyLookMs = 4;
constexpr size_t kUndelayedKeyLookBytes = 1 << 20;
constexpr size_t kReadSize = 1 << 16;

// The raw log read in blocks, one byte or one batch at a time; a 1Ah ends it.
class ReplayFile {
 public:
  explicit ReplayFile(const std::string& path) : fd_(OpenRegularFile(path)) {}
  ~ReplayFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReplayFile(const ReplayFile&) = delete;
  ReplayFile& operator=(const ReplayFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Failed() const { return failed_; }
  // Up to `most` bytes; empty at the end (or a 1Ah, or a read failure).
  std::string_view Take(size_t most) {
    if (ended_) return {};
    if (at_ == filled_ && !Fill()) return {};
    size_t length = std::min(most, filled_ - at_);
    std::string_view bytes(block_.data() + at_, length);
    size_t end = bytes.find(static_cast<char>(kEndOfTextByte));
    if (end != std::string_view::npos) {
      ended_ = true;
      bytes = bytes.substr(0, end);
    }
    at_ += bytes.size();
    return bytes;
  }

 private:
  bool Fill() {
    ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n <= 0) {
      failed_ = n < 0;
      ended_ = true;
      return false;
    }
    at_ = 0;
    filled_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  std::array<char, kReadSize> block_{};
  size_t at_ = 0, filled_ = 0;
  bool ended_ = false, failed_ = false;
};

class Replay {
 public:
  Replay(const ReplayContext& context, Emulation emulation)
      : c_(context), screen_(context.ui.Screen()), display_(screen_, ReplayHooks(context.ui)), emulator_(display_) {
    emulator_.SetEmulation(emulation);
  }

  ReplayEnd Run(ReplayFile& file, Emulation emulation) {
    Ui& ui = c_.ui;
    screen_.ResetWindow();
    screen_.Clear();
    display_.SetWindowRows(kReplayRows);
    std::string title = " " + ReplayTitle(emulation);
    title.resize(ScreenBuffer::kColumns, ' ');
    screen_.WriteText(1, ScreenBuffer::kRows, title, kTitleAttribute);
    display_.SetAttribute(kWhiteOnBlack);
    screen_.SetCursor(1, 1);
    ShowDelay();
    bool stopped = false;
    const Clock& clock = ui.GetPlatform().GetClock();
    int64_t lookedMs = clock.MonotonicMs() - kUndelayedKeyLookMs;
    size_t sinceLook = 0;
    while (!stopped) {
      const bool undelayed = delay_.ms == 0;
      std::string_view bytes = file.Take(undelayed ? kUndelayedBlock : 1);
      if (bytes.empty()) break;
      emulator_.Feed(bytes);
      sinceLook += bytes.size();
      if (undelayed && sinceLook < kUndelayedKeyLookBytes && clock.MonotonicMs() - lookedMs < kUndelayedKeyLookMs)
        continue;
      lookedMs = clock.MonotonicMs();
      sinceLook = 0;
      EventLoop& events = ui.GetPlatform().Events();
      // Keys already typed ahead (a macro's text, say) are acted on without waiting out
      // the delay first.
      const bool keyWaiting = ui.Keys().KeyAvailable();
      events.WaitForEvent(keyWaiting ? 0 : delay_.ms);
      events.LeaveIfTerminationRequested();
      if (keyWaiting || ui.Keys().KeyAvailable()) stopped = !ActOnKey(ui.Keys().ReadKey());
    }
    // A sequence the end of the file cut off ends with it.
    emulator_.SetEmulation(emulation);
    if (file.Failed()) c_.report(ErrorNumber::kCannotOpen, "RAW LOG FILE");
    return stopped ? ReplayEnd::kStopped : ReplayEnd::kEndOfFile;
  }

 private:
  // The screen's bell and nothing else: no line for replies, no printer.
  static ScreenDisplayHooks ReplayHooks(Ui& ui) {
    ScreenDisplayHooks hooks = PlatformDisplayHooks(ui.GetPlatform());
    hooks.line = nullptr;
    hooks.printer = nullptr;
    hooks.soundAllowed = [&ui] { return ui.SoundAllowed(); };
    return hooks;
  }

  // False when the key stops the replay.
  bool ActOnKey(int key) {
    Ui& ui = c_.ui;
    if (keys::IsMacroKey(key)) {
      ui.Keys().PlayMacroKey(key);
      return true;
    }
    int upper = keys::UpperCased(key);
    switch (upper) {
      case '+':
      case keys::kMouseLeftButton:
        delay_.Faster();
        ShowDelay();
        return true;
      case '-':
      case keys::kMouseRightButton:
        delay_.Slower();
        ShowDelay();
        return true;
      case 'P': Pause(); return true;
      case keys::kF1: ui.ShowHelpPage("RAW LOG FILE VIEWER", RawLogViewerHelpPage()); return true;
      case keys::kEscape: return false;
      default: return true;
    }
  }

  // ESC here only resumes.
  void Pause() {
    for (;;) {
      int key = c_.ui.Keys().ReadKey();
      if (key == 'P' || key == 'p' || key == keys::kSpace || key == keys::kEnter || key == keys::kEscape) return;
    }
  }

  void ShowDelay() {
    screen_.WriteText(kDelayColumn, ScreenBuffer::kRows, ReplayDelayText(delay_.ms), kTitleAttribute);
  }

  const ReplayContext& c_;
  ScreenBuffer& screen_;
  ScreenDisplay display_;
  Emulator emulator_;
  ReplayDelay delay_;
};

}  // namespace

std::string ReplayDelayText(int ms) {
  std::string number = std::to_string(ms);
  number.resize(3, ' ');
  return number + "ms delay";
}

std::string ReplayTitle(Emulation emulation) {
  return std::string(InfoOf(emulation).name) + " RAW LOG FILE VIEWER (F1 FOR HELP)";
}

std::vector<std::string> RawLogViewerHelpPage() {
  return {" ",
          " Valid keystrokes when using the raw log file viewer are;",
          " ",
          " '+' speeds up the display by reducing the delay between ",
          "     characters being processed.",
          " '-' slows down the display by increasing the delay ",
          "     between characters being processed. The maximum delay ",
          "     allowed is 99 milliseconds.",
          " 'P' pauses the display until either it or the space bar is ",
          "     pressed, at which time the display will resume.",
          " ESC halts the display and returns you to the viewer menu. ",
          " "};
}

ReplayEnd ReplayRawLog(const ReplayContext& context, Emulation emulation) {
  ScreenBuffer& screen = context.ui.Screen();
  screen.ResetWindow();
  screen.Clear();
  std::string path = ResolvePath(context.directory + std::string(InfoOf(emulation).rawLogFile));
  ReplayFile file(path);
  if (DirectoryExists(path) || !file.IsOpen()) {
    context.report(ErrorNumber::kRawLogMissing, InfoOf(emulation).name);
    return ReplayEnd::kMissingFile;
  }
  std::optional<SauceRecord> sauce = ReadSauce(path);
  screen.SetIceColours(sauce && sauce->IceColours());
  return Replay(context, emulation).Run(file, emulation);
}

void RawLogViewer(const ReplayContext& context) {
  struct Choice {
    MenuTopic topic;
    Emulation emulation;
  };
  auto hint = [](Emulation e) { return " View the " + std::string(InfoOf(e).rawLogFile) + " file. "; };
  const Choice choices[] = {
      {{" View ANSI Raw Log File", hint(Emulation::kAnsi)}, Emulation::kAnsi},
      {{" View Avatar Raw Log File", hint(Emulation::kAvatar)}, Emulation::kAvatar},
      {{" View Teletype Raw Log File", hint(Emulation::kTeletype)}, Emulation::kTeletype},
      {{" View VT52 Raw Log File", hint(Emulation::kVt52)}, Emulation::kVt52},
  };
  PickMenu menu;
  menu.heading = "RAW LOG FILE VIEWER MENU";
  for (const Choice& choice : choices) menu.topics.push_back(choice.topic);
  menu.topics.push_back({" Return To Main Menu ", " Return to main KORVELT menu"});
  const int leave = static_cast<int>(menu.topics.size()) - 1;
  int highlight = 0;
  for (;;) {
    context.ui.TitleLine();
    int choice = RunPickMenu(context.ui, menu, highlight);
    if (choice < 0 || choice == leave) return;
    highlight = choice;
    // The last screen of a replay that ran to its end stays until a key.
    if (ReplayRawLog(context, choices[choice].emulation) == ReplayEnd::kEndOfFile) context.ui.Keys().ReadKey();
    context.ui.Screen().ResetWindow();
    context.ui.Screen().SetIceColours(false);
  }
}

}  // namespace korvelt
