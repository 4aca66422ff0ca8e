// The script interpreter and learning mode as the terminal session meets them: the
// session's script calls, and the call on line as a running script reaches it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "automation/key_reader.h"
#include "automation/lua_script.h"
#include "automation/script_learning.h"
#include "automation/script_runner.h"
#include "core/error_reporter.h"
#include "serial/call_line.h"
#include "serial/line_control.h"
#include "terminal/recorders.h"
#include "terminal/session.h"

namespace korvelt {

// What a running script reaches of the call: the line, its hang-up, the key reader and
// the error reporter.
struct ScriptCallHost {
  CallLine line;
  LineControl control;
  KeyReader& keys;
  ErrorReporter report;
};

class SessionScriptParts : public SessionScript, private LuaCall {
 public:
  // RunTransfer for the script's UPLOAD and DOWNLOAD: the direction and the file name
  // that stands for *FNAME; 0 is success.
  using TransferRunner = std::function<std::optional<int>(bool upload, const std::string& fileName, char protocol)>;

  SessionScriptParts(ScriptRunner& runner, LuaScript& lua, ScriptLearning& learning, ScriptCallHost host,
                     Recorders& recorders, const bool& scriptOverwriteMode);
  // The session and its hot keys (which keys never go to the line); set once built.
  void Attach(TerminalSession& session, SessionHotKeys& hotKeys);
  void SetTransferRunner(TransferRunner runner) { transferRunner_ = std::move(runner); }

  // The file name of the script being learned ("" when not learning), for the log.
  std::string LearningName() const { return learning_.Learning() ? learning_.DisplayName() : std::string(); }

  void ClearReceiveWindow() override {
    unfed_.clear();
    runner_.Window().Clear();
    lua_.ClearReceived();
  }
  void FeedReceived(std::string_view received) override;
  void StartScript(const DirectoryEntry& entry) override;
  // A script started by hand (its name, with or without .LUA or .SPT) on the call or in
  // terminal mode; false when there is no such script (one that failed as it started
  // has reported its error).
  bool StartNamedScript(const std::string& name);
  // CHAIN from an .SPT script to a .LUA file.
  bool ChainLua(const std::string& path);
  bool Running() const override { return runner_.Running() || lua_.Running(); }
  bool Busy() const override { return runner_.Busy() || lua_.Busy(); }
  int64_t MsUntilDue() const override { return lua_.MsUntilDue(); }
  std::string StatusText() const override { return lua_.Running() ? lua_.StatusText() : std::string(); }
  bool Learning() const override { return learning_.Learning(); }
  bool ScriptStep() override {
    if (lua_.Running()) {
      lua_.Step();
      return false;
    }
    FeedWindow();
    return runner_.ScriptStep();
  }
  // ALT-A.
  void AbortScript() {
    if (lua_.Running()) return lua_.Abort();
    runner_.AbortScript();
  }
  void LearnKeyCheck() override { learning_.LearnKeyCheck(host_.keys.KeyAvailable()); }
  void LearnKey(int key) override;
  // The interpreter reports a failed close itself.
  bool CloseScript() override {
    runner_.EndOfCall();
    runner_.SetCall(nullptr);
    lua_.Stop();
    return true;
  }
  void StopLearning() override { learning_.StopLearning(false); }
  void TraceWindow(bool show) override { runner_.TraceWindow(show); }

 private:
  void Send(std::string_view bytes) override { host_.line.port.SendString(bytes); }
  void HangUp() override { korvelt::HangUp(host_.control); }
  uint16_t ConnectSpeed() override { return host_.line.call.connectSpeed; }
  bool AutoDialActive() override { return host_.line.call.autoDialActive; }
  void MinimumSpeedFailed() override { host_.line.call.minimumSpeedFailed = true; }
  int SecondsOnLine() override;
  bool IemsiOver() override;
  void ClearScreen() override;
  bool LogOpen() override { return recorders_.log.IsOpen(); }
  void LogLine(std::string_view text) override { recorders_.log.LogLine(false, text); }
  void OpenCapture(const std::string& path) override { recorders_.capture.OpenForScript(path); }
  void CloseCapture() override { recorders_.capture.CloseForScript(); }
  void SetPrinterCapture(bool on) override;
  std::optional<int> RunTransfer(bool upload, const std::string& fileName) override;
  void SendKeys(std::string_view keys) override;
  void ShowText(std::string_view text) override;
  std::string EntryName() override;
  std::string EntryNumber() override;
  std::optional<int> RunTransferWith(bool upload, char protocol, const std::string& fileName) override;
  bool StartLua(const std::string& path);
  bool LearnsLua() const;
  // The receive window is read only by a script's step: received text waits here, its
  // last kSize bytes at most, until one comes.
  void FeedWindow();

  ScriptRunner& runner_;
  std::string unfed_;
  LuaScript& lua_;
  ScriptLearning& learning_;
  ScriptCallHost host_;
  Recorders& recorders_;
  const bool& scriptOverwriteMode_;
  TerminalSession* session_ = nullptr;
  SessionHotKeys* hotKeys_ = nullptr;
  const DirectoryEntry* entry_ = nullptr;
  int connectTime_ = 0;
  TransferRunner transferRunner_;
};

}  // namespace korvelt
