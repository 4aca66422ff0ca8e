// The capture file: CaptureWrite through its 2048-byte buffer, CaptureState, the ALT-C
// dialogue, the offer for a new system and the closing at the end of a call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "terminal/recorder_file.h"
#include "terminal/session_log.h"
#include "toolkit/ui.h"

namespace korvelt {

enum class CaptureState : uint8_t { kActive = 0, kSuspended = 1, kClosed = 2 };

inline constexpr std::string_view kCaptureSuspendedLine = "* * * * CAPTURE FILE SUSPENDED AT THIS POINT * * * *";
inline constexpr std::string_view kCaptureDefaultName = "KORVELT";

// The name a new system's capture is offered under: the letters and digits of the
// entry's name, cut to 8 (the file gets ".CAP").
std::string NewSystemCaptureName(std::string_view entryName);

class Capture {
 public:
  static constexpr size_t kBufferSize = 2048;
  // Learning mode is told when the capture opens (with the file's path) and closes.
  using LearnCapture = std::function<void(bool on, const std::string& path)>;

  Capture(Ui& ui, ErrorReporter report, SessionLog& log);

  CaptureState State() const { return state_; }
  // The status bar's flag: 'C' active, 'U' suspended, ' ' closed.
  char StatusFlag() const;
  const std::string& Path() const { return file_.Path(); }
  void SetLearnCapture(LearnCapture learn) { learnCapture_ = std::move(learn); }

  // While Active: the text, and a line end (CR LF) after it with lineEnd.
  void CaptureWrite(bool lineEnd, std::string_view text);
  // A quiet moment: what is buffered goes out (the disk sync follows within a second).
  void Settle();

  // ALT-C. programPath ends in '/'; onLine decides whether the log hears of it.
  void CaptureMenu(const std::string& programPath, bool onLine);
  // The question of a first call to entryName; the file lands in directory.
  void OpenNewSystemCapture(std::string_view entryName, const std::string& directory);
  // A script's CAPTURE ON: the file is opened (appended to or created) only when none is
  // open. CAPTURE OFF: an open file (active or suspended) is closed.
  void OpenForScript(const std::string& path);
  void CloseForScript();
  // The end of terminal mode or of a dialled call: an open capture is closed, with the
  // closing rule only when it was active.
  void CloseAtEnd(bool dialledCall);

 private:
  void AskCloseOrSuspend(bool onLine);
  void AskReactivate(bool onLine);
  void AskOpen(const std::string& programPath, bool onLine);
  // The name box; nothing after ESC or an empty name.
  std::optional<std::string> AskName(std::string initial, size_t length);
  bool OpenFile(const std::string& path);
  void WriteClosingRule();
  void CloseFile();
  void Fail(ErrorNumber error, std::string_view text);
  int AskOneKey(std::string_view question);

  Ui& ui_;
  ErrorReporter report_;
  SessionLog& log_;
  LearnCapture learnCapture_;
  CaptureState state_ = CaptureState::kClosed;
  RecorderFile file_;
};

}  // namespace korvelt
