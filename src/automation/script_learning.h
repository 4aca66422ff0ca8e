// Script learning: a script written by watching a call made by hand (StartLearning,
// LearnKeyCheck, LearnTransfer, LearnDelete, LearnCapture, StopLearning).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "automation/lua_learning.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "toolkit/ui.h"

namespace korvelt {

struct LearningServices {
  Platform& platform;
  Ui& ui;
  const Settings& settings;
  ErrorReporter report;
  // The password of the entry being called.
  const std::string& currentPassword;
  // An unstamped line of the session log.
  std::function<void(std::string_view)> logLine;
};

// The longest stretch without a digit within the first 80 characters (the first of equal
// ones), trimmed of blanks: prompts that tell the time left change from call to call.
std::string LongestDigitFreeStretch(std::string_view text);

class ScriptLearning {
 public:
  static constexpr size_t kMaxTyped = 255;
  static constexpr size_t kMaxPrompt = 40;
  // What is kept of the text received since the last key sent.
  static constexpr size_t kMaxSinceKey = 255;

  explicit ScriptLearning(LearningServices services);
  ~ScriptLearning();
  ScriptLearning(const ScriptLearning&) = delete;
  ScriptLearning& operator=(const ScriptLearning&) = delete;

  // Creates path (replacing a file of that name) for the entry; false when it could not
  // be created (error 19 reported). A path ending in .LUA gets the script in Lua.
  bool StartLearning(const std::string& path, std::string_view scriptName, std::string_view entryName);
  bool Learning() const { return file_ != nullptr; }
  const std::string& DisplayName() const { return displayName_; }

  // Every pass of the keyboard processing, before a key is read: an open SEND line ends
  // when the screen scrolled or the cursor changed rows; a WAIT line is written when a key
  // waits after a long silence.
  void LearnKeyCheck(bool keyWaiting);
  // The key read; sentToLine when the session sends it to the remote system.
  void LearnKey(int key, bool sentToLine);
  // Text shown from the remote system: a carriage return or line feed in it ends a SEND
  // line being learned; the text since the last key sent is kept for a transfer's prompt.
  void Received(std::string_view text);

  // A transfer was made: the file ("" when the transfer never knew its name). The prompt
  // is the last line the board sent after the last key sent to it, without the ZMODEM
  // start; none is written when the board sent nothing.
  void LearnTransfer(bool upload, const std::string& file);
  void LearnDelete(const std::string& file);
  void LearnCapture(bool on, const std::string& path);
  // ALT-F (byUser) or the end of the call.
  void StopLearning(bool byUser);

 private:
  void WriteLine(std::string_view text);
  void Write(std::string_view text);
  void FinishSend(bool withReturn);
  std::string Prompt() const;
  std::string TransferPrompt() const;
  std::string WithVariables(std::string_view text) const;
  int Now() const;
  int Elapsed(int since) const;

  LearningServices services_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<LuaLearningWriter> lua_;
  std::string displayName_;
  bool sendOpen_ = false;
  std::string typed_;
  int lastEvent_ = 0;
  int lastRow_ = 0;
  bool screenScrolled_ = false;
  std::string sinceKey_;
  bool firstPass_ = true;
};

}  // namespace korvelt
