// The script interpreter: ScriptRunner, the ReceiveWindow, StartScript, ScriptStep,
// FeedReceived, AbortScript, EndOfCall, the conditions and the trace window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/file_list.h"
#include "automation/key_reader.h"
#include "automation/script_text.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "toolkit/ui.h"

namespace korvelt {

// The last 255 characters received; a received '#' is kept as a carriage return.
class ReceiveWindow {
 public:
  static constexpr size_t kSize = 255;
  static constexpr char kEmpty = '\xFF';

  ReceiveWindow() { Clear(); }
  void Clear();
  void Feed(uint8_t byte);
  // The window's characters, oldest first.
  std::string Text() const;
  bool Contains(std::string_view text, bool ignoreCase) const;
  // A RECEIVE or MAYBE match: the first occurrence of text, and everything before it, is
  // cleared; what came after it stays for the next match. False when it is not there.
  bool TakeThrough(std::string_view text, bool ignoreCase);
  // A waiting RECEIVE's text is looked for as each character comes, so that it is found
  // even when more than the window's size follows it before the script's next step; the
  // window is then cleared through it at once.
  void Watch(std::string_view text, bool ignoreCase);
  void StopWatching();
  bool WatchedArrived() const { return arrived_; }
  // A RECEIVE's text is watched for and has not come yet: each character counts as it comes.
  bool Watching() const { return !watched_.empty() && !arrived_; }

 private:
  size_t Find(std::string_view text, bool ignoreCase) const;
  bool EndsWithWatched() const;

  std::string ring_;
  size_t start_ = 0;  // where the oldest character is
  std::string watched_;
  bool watchIgnoresCase_ = false;
  bool arrived_ = false;
};

// A script file read whole once: its lines by number, and what identifies the file on
// disk, so that a file changed while the script runs can be read again. Only a regular
// file is read (never a FIFO or a device), and at most kMaxBytes of it.
class ScriptFileText {
 public:
  static constexpr size_t kMaxBytes = 8u << 20;
  enum class [[nodiscard]] Load : uint8_t{kOk, kMissing, kUnreadable};

  Load Read(const std::string& path);
  // The file at the path read is no longer the one read (or is gone).
  bool Changed() const;
  size_t LineCount() const { return starts_.size(); }
  // Line index (0 is the first), cut to kScriptLineLength, without its line end.
  std::string Line(size_t index) const;
  const std::string& Path() const { return path_; }
  void Clear();

 private:
  std::string path_, text_;
  std::vector<uint32_t> starts_;
  FileIdentity identity_;
};

// What a running script reaches of the call on line.
class ScriptCall {
 public:
  virtual ~ScriptCall() = default;
  virtual void Send(std::string_view bytes) = 0;
  virtual void HangUp() = 0;
  virtual uint16_t ConnectSpeed() = 0;
  virtual bool AutoDialActive() = 0;
  // MIN found the connect speed too low; the auto dialler calls the system again.
  virtual void MinimumSpeedFailed() = 0;
  virtual int SecondsOnLine() = 0;
  // IEMSI negotiation for the call is over (or never began).
  virtual bool IemsiOver() = 0;
  // CLR: the terminal screen cleared, the text colour set for the emulation.
  virtual void ClearScreen() = 0;
  virtual bool LogOpen() = 0;
  virtual void LogLine(std::string_view text) = 0;
  // Opens the capture file when none is open (errors reported by the capture).
  virtual void OpenCapture(const std::string& path) = 0;
  virtual void CloseCapture() = 0;
  virtual void SetPrinterCapture(bool on) = 0;
  // RunTransfer with the call's protocol; nothing when the call has no valid protocol
  // slot; 0 is success.
  virtual std::optional<int> RunTransfer(bool upload, const std::string& fileName) = 0;
};

// Everything else the interpreter uses, owned by the program.
struct ScriptServices {
  Platform& platform;
  Ui& ui;
  Settings& settings;
  KeyReader& keys;
  ErrorReporter report;
  std::function<std::string(std::string_view)> expandKeyTokens;
  FileList& fileList;
  // The password of the entry being called.
  const std::string& currentPassword;
  // CHAIN to a NAME.LUA file: starts it in place of the .SPT script; false when it
  // could not start.
  std::function<bool(const std::string& path)> chainLua = {};
};

// The capture file a script's CAPTURE ON name stands for: the name without path or
// extension, only letters, digits and ()-@\^_`{}~ kept, at most 8 characters.
std::string ScriptCaptureName(std::string name);

// A search through the script's lines that may take several steps.
struct ScriptSearch;

class ScriptRunner {
 public:
  // Lines a search may look at in one step, so that no step keeps the session long.
  static constexpr int kSearchBudget = 2000;
  // A line prepared as a label candidate costs this many of the budget; any other 1.
  static constexpr int kPreparedLineCost = 8;
  static constexpr const char* kAutoScriptTimeout = "AUTOSCRIPTTIMEOUT";

  explicit ScriptRunner(ScriptServices services);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // The call the script works on; null between calls.
  void SetCall(ScriptCall* call) { call_ = call; }
  void SetChainLua(std::function<bool(const std::string&)> chain) { services_.chainLua = std::move(chain); }

  // Opens path and runs its first line. False when the file could not be opened (error
  // 22 reported) or is empty.
  bool StartScript(const std::string& path);
  // One step: the current command or the part of it that is due, then the next line
  // when it completed. True when the script ended on the auto dialler's time-out.
  bool ScriptStep();
  void FeedReceived(uint8_t byte) { window_.Feed(byte); }
  ReceiveWindow& Window() { return window_; }
  // ALT-A: asks, and on Y stops the script.
  void AbortScript();
  // The call ended with the script running. False when the file could not be closed.
  bool EndOfCall();
  // Hidden while the session shows received data or acts on a key; shown again at the
  // end of each pass.
  void TraceWindow(bool show);

  bool Running() const { return running_; }
  // A line is due at the next step: the script waits for neither data nor time.
  bool Busy() const;
  // The auto dialler's hand-back: the last RECEIVE timed out twice in its session.
  bool AutoScriptTimedOut() const { return argument_ == kAutoScriptTimeout; }

  // The fields, for tests and the diagnostic dump.
  ScriptCommand State() const { return state_; }
  const std::string& Argument() const { return argument_; }
  const std::string& RawLine() const { return rawLine_; }
  uint32_t LineNumber() const { return lineNumber_; }
  uint16_t WaitTimeout() const { return waitTimeout_; }
  // The length of the pause in force (for the diagnostic report).
  uint16_t PauseLength() const { return pauseLength_; }
  bool TraceOn() const { return traceOn_; }
  bool TraceShown() const { return traceShown_; }
  bool IgnoreCase() const { return ignoreCase_; }
  bool SmartUsed() const { return smartUsed_; }
  int IfState() const { return ifState_; }
  bool Searching() const;
  const std::string& MaybeReply() const { return maybeReply_; }
  std::optional<int> LastTransferResult() const { return lastTransferResult_; }

 private:
  enum class ReadResult : uint8_t { kLine, kEnd };
  enum class Outcome : uint8_t { kContinue, kStay, kEnded };
  // Whether an argument is sent (or typed) or compared with what the board sent.
  enum class TextUse : uint8_t { kSent, kMatched };

  ReadResult ReadLine(std::string& line);
  bool Rewind();
  // Lets the file go, removes the trace window and stops.
  bool EndScript();
  void Fail(ErrorNumber number, std::string_view text = {});
  // Reads and decodes the next line; the end of the file ends the script.
  void ReadNextLine();
  void Decode(const std::string& line);
  Outcome Execute();
  // Runs the current search within its budget; kContinue when it found its line.
  Outcome ContinueSearch();
  void StartSearch(ScriptSearch search);
  bool SearchMatches(ScriptSearch& search, const std::string& line, int& budget);
  void FinishSearch(ScriptSearch& search);
  Outcome RewindTo(uint32_t headLine);

  Outcome Receive();
  void ReceiveTimedOut();
  Outcome Send();
  void Delete();
  void Capture();
  void Minimum();
  Outcome Beep();
  // Pending keys, or the file list's names typed as they stand.
  enum class KeysAre : uint8_t { kKeys, kText };
  Outcome TypeKeys(std::string keys, KeysAre kind = KeysAre::kKeys);
  void Box(bool warning);
  void RunBatch(const std::string& lines);
  void Chain();
  void FileOperation(ScriptCommand command);
  void Transfer(bool upload);
  void Maybe();

  bool Condition(std::string_view text);
  bool Test(std::string_view test);
  bool OnScreen(std::string_view text);
  bool OnLine(std::string_view argument);
  bool TimeOfDay(std::string_view argument);
  bool DayOfWeek(std::string_view argument);
  bool Question(std::string_view argument);

  ScriptVariables Variables();
  PreparedText Prepare(std::string_view text, bool& ignoreCase, TextUse use);
  std::function<std::string(std::string_view)> SentTextExpander() const;
  int Now() const;
  int Elapsed(int since) const;
  uint16_t DefaultTimeout() const;
  void Message(bool warning, std::string_view text, int seconds);
  void DrawTrace();

  ScriptServices services_;
  ScriptCall* call_ = nullptr;
  ReceiveWindow window_;
  std::unique_ptr<ScriptSearch> search_;

  // ScriptRunner's fields.
  bool running_ = false;
  ScriptFileText file_;
  ScriptCommand state_ = ScriptCommand::kNone;
  std::string argument_;
  PreparedText prepared_;
  std::string rawLine_;
  uint32_t lineNumber_ = 0;
  int commandStart_ = 0;
  uint16_t waitTimeout_ = 20;
  int pauseStart_ = 0;
  uint16_t pauseLength_ = 0;
  int ifState_ = 0;
  uint32_t whileLine_ = 0;
  uint32_t repeatLine_ = 0;
  bool traceOn_ = false;
  bool traceShown_ = false;
  bool ignoreCase_ = false;
  bool smartUsed_ = false;
  std::string maybeReply_;
  // The current command has started what it waits for (keys typed, a tone).
  bool begun_ = false;
  int64_t beepEndMs_ = 0;
  std::optional<int> lastTransferResult_;
  std::optional<ScreenBuffer::Saved> underTrace_;
  int traceTop_ = 0;
};

}  // namespace korvelt
