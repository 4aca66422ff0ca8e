// The script interpreter: ScriptRunner, the ReceiveWindow, StartScript, ScriptStep,
// FeedReceived, AbortScript, EndOfCall, the conditions and the trace window.
#include "automation/script_runner.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "automation/key_tokens.h"
#include "automation/smart_responder.h"
#include "core/child_programs.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "toolkit/box.h"
#include "toolkit/field_box.h"

namespace korvelt {

namespace {

constexpr uint16_t kWaitNotANumber = 60000;
constexpr int kEndOfFileMark = 0x1A;
constexpr int kQuestionSeconds = 14;
constexpr size_t kBoxTextLength = 70;
constexpr size_t kTraceWidth = 72;
constexpr int kGuessSeconds = 2;
constexpr int kBoxSeconds = 3;
constexpr const char* kBatchName = "ZUL_SCR.BAT";

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool StartsWithWord(const std::string& strippedLine, std::string_view word) {
  return UpperCased(std::string_view(strippedLine).substr(0, word.size())) == word;
}

// A 16-bit number as the commands read it: 0..65535, negative values kept as unsigned.
std::optional<uint16_t> SixteenBit(std::string_view text, long low, long high) {
  std::optional<long> value = WholeNumber(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

}  // namespace

std::string ScriptCaptureName(std::string name) {
  if (name.empty()) name = "KORVELT";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  std::erase_if(name, [](char c) {
    return !(std::isalnum(static_cast<unsigned char>(c)) ||
             std::string_view("()-@\\^_`{}~").find(c) != std::string_view::npos) ||
           static_cast<unsigned char>(c) >= 128;
  });
  if (name.empty()) name = "NONAME";
  if (name.size() > 8) name.resize(8);
  return name;
}

// ---------------------------------------------------------------------------------------
// The receive window

void ReceiveWindow::Clear() {
  ring_.assign(kSize, kEmpty);
  start_ = 0;
}

void ReceiveWindow::Feed(uint8_t byte) {
  ring_[start_] = byte == '#' ? '\r' : static_cast<char>(byte);
  start_ = (start_ + 1) % kSize;
  if (watched_.empty() || arrived_ || !EndsWithWatched()) return;
  arrived_ = true;
  ring_.assign(kSize, kEmpty);
}

bool ReceiveWindow::EndsWithWatched() const {
  const size_t length = watched_.size();
  for (size_t i = 0; i < length; ++i) {
    char had = ring_[(start_ + kSize - 1 - i) % kSize], wanted = watched_[length - 1 - i];
    if (watchIgnoresCase_ && had >= 'a' && had <= 'z') had = static_cast<char>(had - 'a' + 'A');
    if (had != wanted) return false;
  }
  return true;
}

void ReceiveWindow::Watch(std::string_view text, bool ignoreCase) {
  watchIgnoresCase_ = ignoreCase;
  watched_ = ignoreCase ? UpperCased(text) : std::string(text);
  if (watched_.size() > kSize) watched_.clear();
  arrived_ = false;
}

void ReceiveWindow::StopWatching() {
  watched_.clear();
  arrived_ = false;
}

std::string ReceiveWindow::Text() const { return ring_.substr(start_) + ring_.substr(0, start_); }

size_t ReceiveWindow::Find(std::string_view text, bool ignoreCase) const {
  std::string window = Text();
  if (!ignoreCase) return window.find(text);
  return UpperCased(window).find(UpperCased(text));
}

bool ReceiveWindow::Contains(std::string_view text, bool ignoreCase) const {
  return Find(text, ignoreCase) != std::string::npos;
}

bool ReceiveWindow::TakeThrough(std::string_view text, bool ignoreCase) {
  size_t at = Find(text, ignoreCase);
  if (at == std::string::npos) return false;
  for (size_t i = 0; i < at + text.size(); ++i) ring_[(start_ + i) % kSize] = kEmpty;
  return true;
}

// ---------------------------------------------------------------------------------------
// Searches

struct ScriptSearch {
  enum class Kind : uint8_t { kThen, kElseOrEndIf, kEndIf, kWend, kLabel, kDosStop };
  Kind kind = Kind::kThen;
  ErrorNumber errorNumber = ErrorNumber::kScriptNoLabel;
  std::string errorText;
  std::string label;  // kLabel: the upper-cased label
  std::string batch;  // kDosStop: the lines gathered so far
};

using Kind = ScriptSearch::Kind;

ScriptSearch SearchFor(Kind kind, ErrorNumber errorNumber = ErrorNumber::kScriptNoLabel, std::string errorText = {}) {
  ScriptSearch search;
  search.kind = kind;
  search.errorNumber = errorNumber;
  search.errorText = std::move(errorText);
  return search;
}

ScriptRunner::ScriptRunner(ScriptServices services) : services_(std::move(services)) {}

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::Searching() const { return search_ != nullptr; }

bool ScriptRunner::Busy() const {
  if (!running_) return false;
  if (search_) return true;
  return state_ != ScriptCommand::kReceive && state_ != ScriptCommand::kPause && state_ != ScriptCommand::kIemsi;
}

// ---------------------------------------------------------------------------------------
// The file

void ScriptFileText::Clear() {
  path_.clear();
  text_.clear();
  starts_.clear();
  identity_ = {};
}

ScriptFileText::Load ScriptFileText::Read(const std::string& path) {
  Clear();
  BoundedRead read = ReadRegularFileAsWritten(path, kMaxBytes);
  if (read.refusal == ReadRefusal::kMissing) return Load::kMissing;
  if (read.refusal != ReadRefusal::kNone) return Load::kUnreadable;
  identity_ = read.identity;
  text_.assign(read.bytes.begin(), read.bytes.end());
  text_.erase(std::min(text_.find(static_cast<char>(kEndOfFileMark)), text_.size()));
  for (size_t at = 0; at < text_.size();) {
    starts_.push_back(static_cast<uint32_t>(at));
    size_t end = text_.find('\n', at);
    at = end == std::string::npos ? text_.size() : end + 1;
  }
  path_ = path;
  return Load::kOk;
}

bool ScriptFileText::Changed() const { return IdentityOfFile(path_) != identity_; }

std::string ScriptFileText::Line(size_t index) const {
  size_t start = starts_[index];
  size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
  if (end > start && text_[end - 1] == '\n') --end;
  std::string line = text_.substr(start, std::min(end - start, kScriptLineLength));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

ScriptRunner::ReadResult ScriptRunner::ReadLine(std::string& line) {
  line.clear();
  if (lineNumber_ >= file_.LineCount()) return ReadResult::kEnd;
  line = file_.Line(lineNumber_++);
  return ReadResult::kLine;
}

// Back to the first line; a file changed on disk since it was read is read again.
bool ScriptRunner::Rewind() {
  lineNumber_ = 0;
  const std::string path = file_.Path();
  if (!file_.Changed() || file_.Read(path) == ScriptFileText::Load::kOk) return true;
  Fail(ErrorNumber::kCannotReadFrom, "SCRIPT FILE");
  return false;
}

bool ScriptRunner::EndScript() {
  file_.Clear();
  window_.StopWatching();
  search_.reset();
  TraceWindow(false);
  running_ = false;
  return true;
}

void ScriptRunner::Fail(ErrorNumber number, std::string_view text) {
  services_.report(number, text);
  EndScript();
}

// ---------------------------------------------------------------------------------------
// Starting, stepping, ending

bool ScriptRunner::StartScript(const std::string& path) {
  if (running_) EndScript();
  switch (file_.Read(path)) {
    case ScriptFileText::Load::kOk: break;
    case ScriptFileText::Load::kMissing: services_.report(ErrorNumber::kScriptLost, ""); return false;
    case ScriptFileText::Load::kUnreadable: services_.report(ErrorNumber::kCannotReadFrom, "SCRIPT FILE"); return false;
  }
  if (file_.LineCount() == 0) {
    file_.Clear();
    return false;
  }
  traceOn_ = traceShown_ = ignoreCase_ = smartUsed_ = false;
  ifState_ = 0;
  lineNumber_ = whileLine_ = repeatLine_ = 0;
  waitTimeout_ = DefaultTimeout();
  argument_.clear();
  rawLine_.clear();
  maybeReply_.clear();
  lastTransferResult_.reset();
  search_.reset();
  running_ = true;
  state_ = ScriptCommand::kNone;
  ScriptStep();
  return true;
}

bool ScriptRunner::ScriptStep() {
  if (!running_) return false;
  Outcome outcome = search_ ? ContinueSearch() : Execute();
  if (outcome == Outcome::kContinue && running_) ReadNextLine();
  return !running_ && AutoScriptTimedOut();
}

void ScriptRunner::ReadNextLine() {
  std::string line;
  if (ReadLine(line) == ReadResult::kEnd)
    EndScript();
  else
    Decode(line);
}

void ScriptRunner::Decode(const std::string& line) {
  rawLine_ = line;
  std::string stripped = StripEnclosing(line);
  state_ = CommandOf(stripped);
  std::string argument(ArgumentOf(stripped));
  if (state_ == ScriptCommand::kMaybe) {
    maybeReply_.clear();
    size_t send = FindNoCase(argument, ".SEND.");
    if (send != std::string::npos) {
      bool unused = false;
      maybeReply_ = Trimmed(Prepare(argument.substr(send + 6), unused, TextUse::kSent).Joined());
      argument = Trimmed(argument.substr(0, send));
    }
  }
  prepared_ = Prepare(argument, ignoreCase_, MatchesReceivedText(state_) ? TextUse::kMatched : TextUse::kSent);
  begun_ = false;
  argument_ = prepared_.Joined();
  // From now on: what comes before the RECEIVE's first step counts too.
  if (state_ == ScriptCommand::kReceive)
    window_.Watch(argument_, ignoreCase_);
  else
    window_.StopWatching();
  commandStart_ = Now();
  if (state_ == ScriptCommand::kPause) {
    pauseStart_ = commandStart_;
    pauseLength_ = SixteenBit(argument_, 0, 65535).value_or(0);
  }
}

void ScriptRunner::AbortScript() {
  if (!running_) return;
  Answer answer = services_.ui.AskYesNo(" ABORT SCRIPT FILE? (Y/N) ");
  services_.ui.ClearStatusLine();
  if (answer != Answer::kYes) return;
  EndScript();
  Message(false, "  SCRIPT FILE ABORTED  ", 1);
}

bool ScriptRunner::EndOfCall() {
  if (!running_) return true;
  return EndScript();
}

// ---------------------------------------------------------------------------------------
// Searches through the file

void ScriptRunner::StartSearch(ScriptSearch search) { search_ = std::make_unique<ScriptSearch>(std::move(search)); }

ScriptRunner::Outcome ScriptRunner::ContinueSearch() {
  ScriptSearch& search = *search_;
  int budget = kSearchBudget;
  std::string line;
  while (budget > 0) {
    if (ReadLine(line) == ReadResult::kEnd) {
      Fail(search.errorNumber, search.errorText);
      return Outcome::kEnded;
    }
    --budget;
    if (SearchMatches(search, line, budget)) {
      ScriptSearch found = std::move(search);
      search_.reset();
      FinishSearch(found);
      return running_ ? Outcome::kContinue : Outcome::kEnded;
    }
  }
  return Outcome::kStay;
}

bool ScriptRunner::SearchMatches(ScriptSearch& search, const std::string& line, int& budget) {
  std::string stripped = StripEnclosing(line);
  if (search.kind == Kind::kLabel) {
    // Command lines are never labels: the GOTO line itself would name its label.
    if (CommandOf(stripped) != ScriptCommand::kNone) return false;
    budget -= kPreparedLineCost - 1;
    bool unused = false;
    std::string trimmed = Trimmed(line);
    return UpperCased(Prepare(ArgumentOf(trimmed), unused, TextUse::kSent).Joined()) == search.label;
  }
  switch (search.kind) {
    case Kind::kThen: return StartsWithWord(stripped, "THEN");
    case Kind::kElseOrEndIf:
      if (StartsWithWord(stripped, "ENDI")) {
        ifState_ = 0;
        return true;
      }
      return StartsWithWord(stripped, "ELSE");
    case Kind::kEndIf: return StartsWithWord(stripped, "ENDI");
    case Kind::kWend: return StartsWithWord(stripped, "WEND");
    case Kind::kDosStop:
      if (UpperCased(stripped) == "DOS STOP") return true;
      search.batch += stripped + "\n";
      return false;
    case Kind::kLabel: break;
  }
  return false;
}

void ScriptRunner::FinishSearch(ScriptSearch& search) {
  if (search.kind == Kind::kDosStop) RunBatch(search.batch);
}

// ---------------------------------------------------------------------------------------
// Commands

ScriptRunner::Outcome ScriptRunner::Execute() {
  const std::string& argument = argument_;
  const std::string upper = UpperCased(argument);
  switch (state_) {
    case ScriptCommand::kNone:
    case ScriptCommand::kReadNext: break;
    case ScriptCommand::kUpload: Transfer(true); break;
    case ScriptCommand::kDownload: Transfer(false); break;
    case ScriptCommand::kWait: waitTimeout_ = SixteenBit(argument, -32768, 32767).value_or(kWaitNotANumber); break;
    case ScriptCommand::kSend: return Send();
    case ScriptCommand::kReceive: return Receive();
    case ScriptCommand::kDelete: Delete(); break;
    case ScriptCommand::kCapture: Capture(); break;
    case ScriptCommand::kSound:
      if (upper == "ON") services_.settings.soundMode = 1;
      if (upper == "OFF") services_.settings.soundMode = 0;
      break;
    case ScriptCommand::kHangUp:
      if (call_) call_->HangUp();
      break;
    case ScriptCommand::kMinimum: Minimum(); break;
    case ScriptCommand::kPause: return Elapsed(pauseStart_) > pauseLength_ ? Outcome::kContinue : Outcome::kStay;
    case ScriptCommand::kBeep: return Beep();
    case ScriptCommand::kIf:
      if (Condition(argument)) {
        ifState_ = 1;
        StartSearch(SearchFor(Kind::kThen, ErrorNumber::kScriptNoThen));
      } else {
        ifState_ = 2;
        StartSearch(SearchFor(Kind::kElseOrEndIf, ErrorNumber::kScriptNoElseEndiff));
      }
      return ContinueSearch();
    case ScriptCommand::kWhile:
      whileLine_ = lineNumber_;
      if (Condition(argument)) break;
      StartSearch(SearchFor(Kind::kWend, ErrorNumber::kScriptNoWend));
      return ContinueSearch();
    case ScriptCommand::kWend: return RewindTo(whileLine_);
    case ScriptCommand::kElse:
      if (ifState_ != 1) break;
      ifState_ = 0;
      StartSearch(SearchFor(Kind::kEndIf, ErrorNumber::kScriptNoEndiff));
      return ContinueSearch();
    case ScriptCommand::kEndIf: ifState_ = 0; break;
    case ScriptCommand::kClearScreen:
      if (call_) call_->ClearScreen();
      break;
    case ScriptCommand::kDos:
      StartSearch(SearchFor(Kind::kDosStop, ErrorNumber::kScriptNoDosStop));
      return ContinueSearch();
    case ScriptCommand::kGoto: {
      ScriptSearch search = SearchFor(Kind::kLabel, ErrorNumber::kScriptNoLabel, "CURRENT SCRIPT FILE");
      search.label = upper;
      if (!Rewind()) return Outcome::kEnded;
      StartSearch(std::move(search));
      return ContinueSearch();
    }
    case ScriptCommand::kStop: EndScript(); return Outcome::kEnded;
    case ScriptCommand::kWarning: Box(true); break;
    case ScriptCommand::kMessage: Box(false); break;
    case ScriptCommand::kRepeat: repeatLine_ = lineNumber_; break;
    case ScriptCommand::kUntil:
      if (Condition(argument)) break;
      return RewindTo(repeatLine_);
    case ScriptCommand::kLog:
      if (call_ && call_->LogOpen()) call_->LogLine(" NOTE: " + argument);
      break;
    case ScriptCommand::kPrinter:
      if (call_ && (upper == "ON" || upper == "OFF")) call_->SetPrinterCapture(upper == "ON");
      break;
    case ScriptCommand::kMacro:
      if (argument.empty()) break;
      return TypeKeys(begun_ ? std::string() : prepared_.ForKeys(SentTextExpander()));
    case ScriptCommand::kTrace:
      if (upper.starts_with("ON")) traceOn_ = true;
      if (upper.starts_with("OFF")) traceOn_ = false;
      break;
    case ScriptCommand::kIemsi: return !call_ || call_->IemsiOver() ? Outcome::kContinue : Outcome::kStay;
    case ScriptCommand::kRename:
    case ScriptCommand::kCopy:
    case ScriptCommand::kMakeDirectory:
    case ScriptCommand::kRemoveDirectory: FileOperation(state_); break;
    case ScriptCommand::kChain: Chain(); return running_ ? Outcome::kContinue : Outcome::kEnded;
    case ScriptCommand::kClearFileList: ClearFileList(services_.fileList); break;
    case ScriptCommand::kMaybe: Maybe(); break;
  }
  return running_ ? Outcome::kContinue : Outcome::kEnded;
}

// WEND and UNT: back to the loop's head, which is the next line read; the lines before
// it are found by their index, not read again. Without a head in this script the line
// does nothing.
ScriptRunner::Outcome ScriptRunner::RewindTo(uint32_t headLine) {
  if (headLine == 0) return Outcome::kContinue;
  if (!Rewind()) return Outcome::kEnded;
  if (headLine - 1 > file_.LineCount()) {
    EndScript();
    return Outcome::kEnded;
  }
  lineNumber_ = headLine - 1;
  return Outcome::kContinue;
}

ScriptRunner::Outcome ScriptRunner::Receive() {
  if (Elapsed(commandStart_) > waitTimeout_) {
    ReceiveTimedOut();
    return running_ ? Outcome::kStay : Outcome::kEnded;
  }
  if (!window_.WatchedArrived() && !window_.TakeThrough(argument_, ignoreCase_)) return Outcome::kStay;
  window_.StopWatching();
  ignoreCase_ = false;
  waitTimeout_ = DefaultTimeout();
  if (smartUsed_) {
    smartUsed_ = false;
    if (call_) {
      call_->LogLine(" WARNING : Unexpected prompt received, at script line ");
      call_->LogLine("           number " + std::to_string(lineNumber_) + ". Smart script interpreter enabled.");
    }
  }
  return Outcome::kContinue;
}

void ScriptRunner::ReceiveTimedOut() {
  if (!smartUsed_) {
    std::string answer = SmartResponder(services_.platform.Screen());
    if (call_) call_->Send(answer);
    Message(false, " GUESSING 'SMART' CHARACTER ", kGuessSeconds);
    commandStart_ = Now();
    waitTimeout_ = DefaultTimeout();
    smartUsed_ = true;
    return;
  }
  if (call_ && call_->AutoDialActive()) {
    call_->HangUp();
    services_.report(ErrorNumber::kAutoDialScriptTimeOut, "");
    argument_ = kAutoScriptTimeout;
  } else {
    services_.report(ErrorNumber::kScriptTimeOut, "");
  }
  EndScript();
}

// FILES, given or typed (with or without its return), types the file list.
ScriptRunner::Outcome ScriptRunner::Send() {
  if (begun_) return TypeKeys({});
  std::string text = argument_;
  if (UpperCased(text) == "INPUT") {
    FieldBoxSpec spec{4, 12, 76, 14, " ENTER DATA TO SEND. # = RETURN CHARACTER - ESC ABORTS ", "", 71};
    std::optional<std::string> typed = AskInFieldBox(services_.ui, spec);
    if (!typed) return Outcome::kContinue;
    bool unused = false;
    text = Prepare(*typed, unused, TextUse::kSent).Joined();
    if (text.empty() || text.back() != '\r') text += '\r';
  }
  std::string_view withoutReturn(text);
  if (withoutReturn.ends_with('\r')) withoutReturn.remove_suffix(1);
  if (UpperCased(withoutReturn) == "FILES" || UpperCased(text) == "FILES")
    return TypeKeys(TypeFileList(services_.fileList), KeysAre::kText);
  if (call_) call_->Send(text);
  return Outcome::kContinue;
}

// MACRO and SEND FILES: the keys become the pending keys, and the command stays current
// until the session has typed the last of them, so that the next line neither cuts them
// short nor overtakes them.
ScriptRunner::Outcome ScriptRunner::TypeKeys(std::string keys, KeysAre kind) {
  if (!begun_) {
    begun_ = true;
    if (kind == KeysAre::kText)
      services_.keys.SetPendingText(keys);
    else
      services_.keys.SetPendingKeys(keys);
  }
  return services_.keys.PendingKeys().empty() ? Outcome::kContinue : Outcome::kStay;
}

void ScriptRunner::Delete() {
  if (lastTransferResult_ != 0) return;
  std::string name = argument_;
  if (name.find_first_of("/\\") == std::string::npos) name = InDirectory(services_.settings.uploadPath, name);
  std::error_code error;
  if (!std::filesystem::remove(ResolvePath(name), error) || error) {
    services_.report(ErrorNumber::kScriptCannotDelete, BaseName(name));
    return;
  }
  if (call_) call_->LogLine(" " + UpperCased(argument_) + " deleted");
}

void ScriptRunner::Capture() {
  std::string upper = UpperCased(argument_);
  if (upper.starts_with("ON")) {
    std::string name = ScriptCaptureName(Trimmed(std::string_view(argument_).substr(2)));
    if (call_) call_->OpenCapture(services_.settings.programPath + name + ".CAP");
  } else if (upper.starts_with("OFF")) {
    if (call_) call_->CloseCapture();
  }
}

void ScriptRunner::Minimum() {
  std::vector<std::string> words = SplitWords(argument_);
  std::string number =
      words.size() > 1 ? Trimmed(std::string_view(argument_).substr(argument_.find(' ') + 1)) : argument_;
  uint16_t minimum = SixteenBit(number, -32768, 65535).value_or(0);
  if (!call_ || call_->ConnectSpeed() >= minimum) return;
  call_->MinimumSpeedFailed();
  call_->HangUp();
  services_.report(ErrorNumber::kSpeedTooLow, "");
  call_->LogLine(" Minimum connect speed of " + number + " baud not reached.");
}

// The tone is started and the command stays current for its length: the session goes
// on meanwhile.
ScriptRunner::Outcome ScriptRunner::Beep() {
  Clock& clock = services_.platform.GetClock();
  if (!begun_) {
    std::vector<std::string> words = SplitWords(argument_);
    auto word = [&words](size_t i) {
      return i < words.size() ? SixteenBit(words[i], 0, 65535).value_or(0) : uint16_t{0};
    };
    begun_ = true;
    beepEndMs_ = clock.MonotonicMs() + word(1);
    services_.platform.GetSpeaker().Sound(word(0), 0);
  }
  return clock.MonotonicMs() >= beepEndMs_ ? Outcome::kContinue : Outcome::kStay;
}

void ScriptRunner::Box(bool warning) {
  std::string text = " " + UpperCased(std::string_view(argument_).substr(0, kBoxTextLength)) + " ";
  if (warning && services_.ui.SoundAllowed()) {
    Speaker& speaker = services_.platform.GetSpeaker();
    for (int i = 0; i < 2; ++i) {
      speaker.Sound(800, 150);
      speaker.Sound(600, 100);
    }
  }
  Message(warning, text, kBoxSeconds);
}

void ScriptRunner::RunBatch(const std::string& lines) {
  const std::string directory = services_.settings.programPath;
  const std::string batch = InDirectory(directory, kBatchName);
  if (WriteFileReplacing(batch, std::vector<uint8_t>(lines.begin(), lines.end())) != WriteResult::kOk) {
    services_.report(ErrorNumber::kCannotCreate, kBatchName);
    return;
  }
  Platform& platform = services_.platform;
  ScreenBuffer::Saved saved = platform.Screen().Save();
  platform.Screen().Clear();
  std::error_code error;
  {
    // The batch runs in the program's directory, and the program is back there after it.
    WorkingDirectoryScope workingDirectory(directory);
    static_cast<void>(workingDirectory.Enter(directory));
    std::string shell;
    if (FindProgram(shell, platform.Env()))
      RunProgramArguments(platform, services_.report, {shell, batch});
    else
      services_.report(ErrorNumber::kNotFound, BaseName(CommandProcessor(platform.Env())));
    platform.Screen().Restore(saved);
  }
  std::filesystem::remove(batch, error);
}

// The other file's lines are counted from its first, and a loop head of the file left
// behind is no head in it.
void ScriptRunner::Chain() {
  std::string name = argument_;
  bool lua = UpperCased(name).ends_with(".LUA");
  if (!lua && UpperCased(name).find(".SPT") == std::string::npos) name += ".SPT";
  std::string path = services_.settings.scriptPath + name;
  std::string found = ResolvePath(path);
  if (IsPlainScriptName(name) && lua && services_.chainLua && FileExists(found)) {
    EndScript();
    services_.chainLua(found);
    return;
  }
  if (!IsPlainScriptName(name) || lua || file_.Read(found) != ScriptFileText::Load::kOk) {
    Fail(ErrorNumber::kCannotChainScript, BaseName(path));
    return;
  }
  lineNumber_ = whileLine_ = repeatLine_ = 0;
}

void ScriptRunner::FileOperation(ScriptCommand command) {
  std::vector<std::string> words = SplitWords(argument_);
  auto word = [&words](size_t i) { return i < words.size() ? words[i] : std::string(); };
  std::error_code error;
  namespace fs = std::filesystem;
  switch (command) {
    case ScriptCommand::kRename: {
      std::string from = ResolvePath(word(0)), to = word(1);
      // A rename never replaces a file that is there already.
      bool ok = !from.empty() && !to.empty() && !fs::exists(fs::symlink_status(to, error));
      if (ok) fs::rename(from, to, error);
      if (!ok || error) services_.report(ErrorNumber::kCannotRename, BaseName(word(0)));
      return;
    }
    case ScriptCommand::kCopy:
      if (word(0).empty() || word(1).empty() || CopyFile(ResolvePath(word(0)), word(1)) != 0)
        services_.report(ErrorNumber::kCannotCopy, BaseName(word(0)));
      return;
    case ScriptCommand::kMakeDirectory:
      if (argument_.empty() || !fs::create_directory(argument_, error) || error)
        services_.report(ErrorNumber::kCannotMakeDirectory, argument_);
      return;
    case ScriptCommand::kRemoveDirectory: {
      std::string path = ResolvePath(argument_);
      if (argument_.empty() || !fs::is_directory(fs::symlink_status(path, error)) || !fs::remove(path, error) || error)
        services_.report(ErrorNumber::kCannotRemoveDirectory, argument_);
      return;
    }
    default: return;
  }
}

void ScriptRunner::Transfer(bool upload) {
  if (!call_) return;
  std::optional<int> result = call_->RunTransfer(upload, argument_);
  if (result) lastTransferResult_ = *result;
}

void ScriptRunner::Maybe() {
  if (!window_.TakeThrough(argument_, ignoreCase_)) return;
  if (!maybeReply_.empty() && call_) call_->Send(maybeReply_);
  waitTimeout_ = DefaultTimeout();
}

// ---------------------------------------------------------------------------------------
// Conditions

bool ScriptRunner::Condition(std::string_view text) {
  std::string condition = Trimmed(text);
  for (std::string_view op : {".AND.", ".OR."}) {
    size_t at = FindNoCase(condition, op);
    if (at == std::string::npos) continue;
    std::string left = condition.substr(0, at), right = condition.substr(at + op.size());
    return op == ".AND." ? Test(left) && Test(right) : Test(left) || Test(right);
  }
  return Test(condition);
}

bool ScriptRunner::Test(std::string_view text) {
  std::string test(text);
  size_t notAt = FindNoCase(test, ".NOT.");
  bool negated = notAt != std::string::npos;
  if (negated) test.erase(notAt, 5);
  test = Trimmed(test);
  std::string keyword = UpperCased(std::string_view(test).substr(0, 4));
  std::string argument;
  size_t open = test.find('(');
  if (open != std::string::npos) {
    argument = test.substr(open + 1);
    if (!argument.empty()) argument.pop_back();
    argument = StripEnclosing(argument);
  }
  bool result = true;
  if (keyword == "ONSC")
    result = OnScreen(argument);
  else if (keyword == "ONLI")
    result = OnLine(argument);
  else if (keyword == "TIME")
    result = TimeOfDay(argument);
  else if (keyword == "DAYO")
    result = DayOfWeek(argument);
  else if (keyword == "QUES")
    result = Question(argument);
  else if (keyword == "EXIS")
    result = !argument.empty() && (FileExists(ResolvePath(argument)) || DirectoryExists(ResolvePath(argument)));
  else if (keyword == "FILE")
    result = !services_.fileList.empty();
  else if (keyword == "INBU")
    result = window_.Contains(argument, false);
  return result != negated;
}

bool ScriptRunner::OnScreen(std::string_view text) {
  std::string wanted = UpperCased(text);
  const ScreenBuffer& screen = services_.platform.Screen();
  for (int row = 1; row <= ScreenBuffer::kRows; ++row)
    if (UpperCased(screen.RowText(row)).find(wanted) != std::string::npos) return true;
  return false;
}

bool ScriptRunner::OnLine(std::string_view argument) {
  std::vector<std::string> words = SplitWords(argument);
  std::string first = words.empty() ? std::string() : words[0];
  while (!first.empty() && first.front() == ',') first.erase(0, 1);
  while (!first.empty() && first.back() == ',') first.pop_back();
  uint16_t seconds = SixteenBit(first, 0, 65535).value_or(0);
  bool over = words.size() > 1 && UpperCased(words[1]) == "OVER";
  int onLine = call_ ? call_->SecondsOnLine() : 0;
  return over ? onLine >= seconds : onLine <= seconds;
}

bool ScriptRunner::TimeOfDay(std::string_view argument) {
  if (argument.empty()) return false;
  int hour = Now() / 3600;
  switch (UpperCased(argument.substr(0, 1))[0]) {
    case 'M': return hour >= 6 && hour < 12;
    case 'A': return hour >= 12 && hour < 18;
    case 'E': return hour >= 18;
    case 'N': return hour < 6;
    default: return false;
  }
}

bool ScriptRunner::DayOfWeek(std::string_view argument) {
  static constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  DateTime now = services_.platform.GetClock().Now();
  int weekday = WeekdayOf(now.year, now.month, now.day);
  std::string day = UpperCased(argument.substr(0, 3));
  if (day == "WKD") return weekday == 0 || weekday == 6;
  return day == kDays[weekday];
}

bool ScriptRunner::Question(std::string_view argument) {
  if (call_ && call_->AutoDialActive()) return true;
  std::string text = " " + UpperCased(argument.substr(0, kBoxTextLength)) + " (Y/N) ";
  Ui& ui = services_.ui;
  const Colours& colours = ui.GetColours();
  ScreenBuffer::Saved under = ui.DrawMessage(colours.advisoryForeground, colours.advisoryBackground, text);
  KeyReader& keys = services_.keys;
  EventLoop& events = services_.platform.Events();
  const int asked = Now();
  bool yes = false;
  while (Elapsed(asked) <= kQuestionSeconds) {
    if (!keys.KeyAvailable()) {
      events.WaitForEvent(250);
      events.LeaveIfTerminationRequested();
      continue;
    }
    int key = keys.ReadKey();
    if (key == keys::kEnter || key == 'Y' || key == 'y' || key == keys::kMouseLeftButton) {
      yes = true;
      break;
    }
    if (key == keys::kEscape || key == 'N' || key == 'n' || key == keys::kMouseRightButton) break;
  }
  ui.RemoveMessage(under);
  return yes;
}

// ---------------------------------------------------------------------------------------
// Helpers

ScriptVariables ScriptRunner::Variables() {
  const Settings& settings = services_.settings;
  const ScreenBuffer& screen = services_.platform.Screen();
  return ScriptVariables{settings.userName,    services_.currentPassword,
                         settings.uploadPath,  settings.downloadPath,
                         settings.programPath, [&screen](int row) { return screen.RowText(row); }};
}

// Key tokens act in what is sent or typed, but a script's [QUIT] never ends the program;
// in a text matched with what the board sent they are text.
PreparedText ScriptRunner::Prepare(std::string_view text, bool& ignoreCase, TextUse use) {
  if (use == TextUse::kMatched) return PrepareArgumentText(text, Variables(), ExpandMatchedText, ignoreCase);
  return PrepareArgumentText(text, Variables(), SentTextExpander(), ignoreCase);
}

std::function<std::string(std::string_view)> ScriptRunner::SentTextExpander() const {
  return [this](std::string_view text) { return services_.expandKeyTokens(WithoutQuitTokens(text)); };
}

int ScriptRunner::Now() const { return services_.platform.GetClock().SecondsSinceMidnight(); }

int ScriptRunner::Elapsed(int since) const { return ElapsedSeconds(Now(), since); }

uint16_t ScriptRunner::DefaultTimeout() const { return static_cast<uint16_t>(services_.settings.scriptTimeout); }

void ScriptRunner::Message(bool warning, std::string_view text, int seconds) {
  const Colours& colours = services_.ui.GetColours();
  if (warning)
    services_.ui.ShowTimedMessage(colours.barForeground, colours.barBackground, text, seconds);
  else
    services_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, text, seconds);
}

// ---------------------------------------------------------------------------------------
// The trace window

void ScriptRunner::TraceWindow(bool show) {
  ScreenBuffer& screen = services_.platform.Screen();
  if (!show) {
    if (!traceShown_ || !underTrace_) return;
    for (int row = traceTop_; row < traceTop_ + 3; ++row)
      for (int column = 1; column <= ScreenBuffer::kColumns; ++column) {
        const Cell& cell = underTrace_->cells[static_cast<size_t>((row - 1) * ScreenBuffer::kColumns + column - 1)];
        screen.Put(column, row, cell.character, cell.attribute);
      }
    screen.SetCursor(underTrace_->cursorColumn, underTrace_->cursorRow);
    traceShown_ = false;
    return;
  }
  if (!running_) {
    traceOn_ = false;
    return;
  }
  if (!traceOn_ || traceShown_) return;
  underTrace_ = screen.Save();
  DrawTrace();
  traceShown_ = true;
}

void ScriptRunner::DrawTrace() {
  ScreenBuffer& screen = services_.platform.Screen();
  const Colours& colours = services_.ui.GetColours();
  traceTop_ = screen.CursorRow() <= 10 ? 20 : 2;
  int column = screen.CursorColumn(), row = screen.CursorRow();
  DrawFilledBox(screen, 2, traceTop_, 78, traceTop_ + 2, colours.Menu(), colours.boxStyle);
  DrawBoxTitle(screen, 2, traceTop_, 78, " SCRIPT FILE TRACE ", colours.Menu(), colours.boxStyle);
  std::string shown = rawLine_.substr(0, kTraceWidth);
  std::string field(kTraceWidth, ' ');
  field.replace((kTraceWidth - shown.size()) / 2, shown.size(), shown);
  screen.WriteText(4, traceTop_ + 1, field, MakeAttribute(kWhite, kBlack));
  screen.SetCursor(column, row);
}

}  // namespace korvelt
