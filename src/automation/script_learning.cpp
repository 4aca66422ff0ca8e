// Script learning: a script written by watching a call made by hand (StartLearning,
// LearnKeyCheck, LearnTransfer, LearnDelete, LearnCapture, StopLearning).
#include "automation/script_learning.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>

#include "automation/script_text.h"
#include "core/child_programs.h"
#include "platform/files.h"

namespace korvelt {

namespace {

constexpr int kWaitMargin = 5;
constexpr size_t kPromptScan = 80;
constexpr int kEnterKey = 13;
constexpr int kBackspaceKey = 8;
constexpr int kDeleteKey = 127;
// A ZMODEM sender's start: ZDLE begins its first header; "rz" and "**" come before it.
constexpr char kZdle = 24;

// Text from the screen or the line as it may stand inside a quoted script line: no line
// breaks or other control characters, no receive-window filler.
std::string LineSafe(std::string_view text) {
  std::string safe;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte != 127 && byte != 255) safe += c;
  }
  return safe;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string PathInside(const std::string& file, const std::string& path) {
  const std::string directory = WithSlash(path);
  if (!directory.empty() && file.size() > directory.size() && file.compare(0, directory.size(), directory) == 0 &&
      file.find('/', directory.size()) == std::string::npos)
    return file.substr(directory.size());
  return UpperCased(file);
}

// The last line of text holding more than the ZMODEM sender's own "rz" and "**".
std::string LastShownLine(std::string_view text) {
  text = text.substr(0, std::min(text.find(kZdle), text.size()));
  while (!text.empty()) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string_view::npos) break;
    text = text.substr(0, end + 1);
    size_t start = text.find_last_of("\r\n");
    std::string line = Trimmed(LineSafe(text.substr(start == std::string_view::npos ? 0 : start + 1)));
    if (!line.empty() && line != "rz" && line.find_first_not_of('*') != std::string::npos) return line;
    text = start == std::string_view::npos ? std::string_view() : text.substr(0, start);
  }
  return {};
}

}  // namespace

std::string LongestDigitFreeStretch(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kPromptScan));
  std::string_view best;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) continue;
    if (i - start > best.size()) best = text.substr(start, i - start);
    start = i + 1;
  }
  return Trimmed(best);
}

ScriptLearning::ScriptLearning(LearningServices services) : services_(std::move(services)) {}

ScriptLearning::~ScriptLearning() {
  if (file_) std::fclose(file_);
}

bool ScriptLearning::StartLearning(const std::string& path, std::string_view scriptName, std::string_view entryName) {
  if (file_) StopLearning(false);
  const bool lua = UpperCased(path).ends_with(".LUA");
  lua_ = lua ? std::make_unique<LuaLearningWriter>() : nullptr;
  displayName_ = (std::string(scriptName) + (lua ? ".LUA" : ".SPT")).substr(0, 12);
  // A link planted in the file's place is not followed; the file is its owner's alone, as
  // a password typed for an entry without one is learned as typed.
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!file_) {
    if (fd >= 0) ::close(fd);
    services_.report(ErrorNumber::kCannotCreate, displayName_);
    return false;
  }
  WriteLine(";Script file for " + std::string(entryName));
  WriteLine("");
  const Colours& colours = services_.ui.GetColours();
  services_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground,
                                " Script Learning Mode! - Learning : " + displayName_ + " ", 1);
  lastEvent_ = Now();
  sendOpen_ = false;
  typed_.clear();
  screenScrolled_ = false;
  firstPass_ = true;
  lastRow_ = services_.platform.Screen().CursorRow();
  return true;
}

void ScriptLearning::LearnKeyCheck(bool keyWaiting) {
  if (!file_) return;
  int row = services_.platform.Screen().CursorRow();
  if (sendOpen_ && !firstPass_ && (screenScrolled_ || row != lastRow_)) FinishSend(false);
  if (keyWaiting && !sendOpen_ && Elapsed(lastEvent_) > services_.settings.scriptTimeout)
    WriteLine("WAIT " + std::to_string(Elapsed(lastEvent_) + kWaitMargin));
  firstPass_ = false;
  lastRow_ = row;
}

// A Backspace (or DEL) takes back the last character typed: the line learned is what the
// board received.
void ScriptLearning::LearnKey(int key, bool sentToLine) {
  if (!file_) return;
  if (key == kBackspaceKey || key == kDeleteKey) {
    sinceKey_.clear();
    if (sendOpen_ && !typed_.empty()) typed_.pop_back();
    return;
  }
  if (sentToLine) sinceKey_.clear();
  if (!sendOpen_ && sentToLine) {
    WriteLine("RECEIVE " + Quoted(Prompt()));
    Write("SEND \"");
    sendOpen_ = true;
    typed_.clear();
    screenScrolled_ = false;
  }
  if (!sendOpen_) return;
  if (key == kEnterKey) {
    FinishSend(true);
    return;
  }
  if (sentToLine && key < 128 && typed_.size() < kMaxTyped) {
    typed_ += static_cast<char>(key);
    screenScrolled_ = false;
  }
}

void ScriptLearning::FinishSend(bool withReturn) {
  WriteLine(WithVariables(LineSafe(typed_)) + (withReturn ? "#\"" : "\""));
  WriteLine("");
  typed_.clear();
  sendOpen_ = false;
  lastEvent_ = Now();
}

std::string ScriptLearning::Prompt() const {
  const ScreenBuffer& screen = services_.platform.Screen();
  int row = screen.CursorRow(), column = screen.CursorColumn();
  std::string text = screen.RowText(row);
  if (column > 1) text = text.substr(0, static_cast<size_t>(column - 1));
  text = Trimmed(text);
  for (int above = row - 1; text.empty() && above >= 1; --above) {
    std::string whole = Trimmed(screen.RowText(above));
    if (whole.size() >= 2) text = whole;
  }
  text = LongestDigitFreeStretch(LineSafe(text));
  return text.empty() ? " " : text;
}

// *NAME, *FIRST, *LAST and *PASSWORD put back, in one pass so that inserted variables
// are never searched again.
std::string ScriptLearning::WithVariables(std::string_view text) const {
  std::vector<std::string> words = SplitWords(services_.settings.userName);
  const std::array<std::pair<std::string, std::string_view>, 4> variables = {{
      {services_.settings.userName, "*NAME"},
      {words.size() > 0 ? words[0] : std::string(), "*FIRST"},
      {words.size() > 1 ? words[1] : std::string(), "*LAST"},
      {services_.currentPassword, "*PASSWORD"},
  }};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [value, name] : variables) {
      if (value.empty() || FindNoCase(text.substr(i, value.size()), value) != 0) continue;
      out += name;
      i += value.size();
      replaced = true;
      break;
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

void ScriptLearning::Received(std::string_view text) {
  if (!file_) return;
  if (text.find_first_of("\r\n") != std::string_view::npos) screenScrolled_ = true;
  if (text.size() >= kMaxSinceKey) {
    sinceKey_.assign(text.substr(text.size() - kMaxSinceKey));
    return;
  }
  size_t excess = sinceKey_.size() + text.size() > kMaxSinceKey ? sinceKey_.size() + text.size() - kMaxSinceKey : 0;
  sinceKey_.erase(0, excess);
  sinceKey_.append(text);
}

std::string ScriptLearning::TransferPrompt() const {
  std::string line = LastShownLine(sinceKey_);
  if (line.size() > kPromptScan) line.erase(0, line.size() - kPromptScan);
  std::string prompt = LongestDigitFreeStretch(line);
  if (prompt.size() > kMaxPrompt) prompt = Trimmed(prompt.substr(prompt.size() - kMaxPrompt));
  return prompt;
}

void ScriptLearning::LearnTransfer(bool upload, const std::string& file) {
  if (!file_) return;
  if (sendOpen_) FinishSend(false);
  std::string prompt = TransferPrompt();
  if (!prompt.empty()) WriteLine("RECEIVE " + Quoted(prompt));
  const Settings& settings = services_.settings;
  if (upload) {
    WriteLine("UPLOAD " + Quoted(PathInside(file, settings.uploadPath)));
  } else {
    WriteLine(file.empty() ? std::string("DOWNLOAD") : "DOWNLOAD " + Quoted(PathInside(file, settings.downloadPath)));
  }
  WriteLine("");
}

void ScriptLearning::LearnDelete(const std::string& file) {
  if (!file_) return;
  WriteLine("DELETE " + Quoted(UpperCased(file)));
}

void ScriptLearning::LearnCapture(bool on, const std::string& path) {
  if (!file_) return;
  if (sendOpen_) FinishSend(false);
  WriteLine(on ? "CAPTURE ON " + path : std::string("CAPTURE OFF"));
  WriteLine("");
}

void ScriptLearning::StopLearning(bool byUser) {
  if (!file_) return;
  if (sendOpen_) FinishSend(false);
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) services_.report(ErrorNumber::kCannotClose, "SCRIPT FILE");
  if (byUser) {
    const Colours& colours = services_.ui.GetColours();
    services_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground,
                                  " " + displayName_ + " CLOSED ", 1);
    if (services_.logLine) services_.logLine(" Script file : " + displayName_ + " closed.");
  } else if (services_.logLine) {
    services_.logLine(" Script file : " + displayName_ + " closed by KORVELT.");
  }
}

void ScriptLearning::Write(std::string_view text) {
  if (!file_) return;
  if (lua_) {
    std::string translated = lua_->Translate(text);
    std::fwrite(translated.data(), 1, translated.size(), file_);
    std::fflush(file_);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

void ScriptLearning::WriteLine(std::string_view text) { Write(std::string(text) + "\r\n"); }

int ScriptLearning::Now() const { return services_.platform.GetClock().SecondsSinceMidnight(); }

int ScriptLearning::Elapsed(int since) const { return ElapsedSeconds(Now(), since); }

}  // namespace korvelt
