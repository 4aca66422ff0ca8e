// Log-on scripts in Lua: the sandboxed state, the coroutine stepped once a pass, the
// waits and the korvelt table of calls.
#include "automation/lua_script.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "automation/script_text.h"
#include "automation/smart_responder.h"
#include "platform/files.h"
#include "platform/text.h"

namespace korvelt {

namespace {

// Runs a log-on script as a coroutine inside a restricted Lua state. Start loads the file and runs
// it up to its first wait; a waiting call records its condition in wait_ and dueMs_ and yields,
// and Step resumes the coroutine once the condition holds. FeedReceived fills received_, which
// FindAlternative searches, and the outcome travels through waitResult_ to WaitResults inside the
// resumed script. While resuming_ is set, Lua is still on the C++ stack, so Stop and Abort just
// leave a request and the state is closed after lua_resume returns.
constexpr int kHookInstructions = 1000;
constexpr int kMessageSeconds = 3;
constexpr int kPrintedTextLimit = 4096;
constexpr size_t kBoxTextLength = 70;
// ReportScriptError recognises a time-limit error by this text, so the raising and the searching
// side must share it.
constexpr const char* kRunawayMarker = "computed too long without waiting";

// Measures computing time for the count hook; the deadlines of waits use the platform's clock
// through NowMs instead.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// [QUIT] would end the program: a script's keys never carry it.
std::string WithoutQuitToken(std::string_view keys) {
  static constexpr std::string_view kQuit = "[QUIT]";
  std::string text(keys);
  // Searches again from the start after each removal, since taking one token out can join another:
  // "[QU[QUIT]IT]" first becomes "[QUIT]" and then "".
  for (size_t at = UpperCased(text).find(kQuit); at != std::string::npos; at = UpperCased(text).find(kQuit))
    text.erase(at, 6);
  return text;
}

// The length is taken from Lua, so zero bytes inside the text survive. A number is accepted as its
// text; other types raise a Lua error that does not return here.
std::string StringArgument(lua_State* state, int index) {
  size_t length = 0;
  const char* text = luaL_checklstring(state, index, &length);
  return std::string(text, length);
}

// Reads a file only when it is a regular file of at most limit bytes; a FIFO or device
// never blocks the program. The path is the one the sandbox checked, so its case is not
// looked up again.
std::optional<std::string> ReadBoundedFile(const std::string& path, int64_t limit) {
  BoundedRead read = ReadRegularFileAsWritten(path, static_cast<size_t>(limit));
  if (read.refusal != ReadRefusal::kNone) return std::nullopt;
  return std::string(read.bytes.begin(), read.bytes.end());
}

// Compares whole path components, so /a/prog does not contain /a/program. The second condition
// accepts a directory written with a trailing slash, whose last component is empty. Both paths
// must already be resolved, as ".." is not interpreted here.
bool InsideDirectory(const std::filesystem::path& path, const std::filesystem::path& directory) {
  auto [end, at] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  return end == directory.end() || (std::next(end) == directory.end() && end->empty());
}

}  // namespace

LuaScript::LuaScript(ScriptServices services, Directories directories, LuaLimits limits)
    : services_(std::move(services)), directories_(std::move(directories)), limits_(limits) {}

LuaScript::~LuaScript() { CloseState(); }

// Lua copies the main thread's extra space into each new thread, so the pointer stored by
// OpenState is also found from the coroutine.
LuaScript& LuaScript::Of(lua_State* state) { return **static_cast<LuaScript**>(lua_getextraspace(state)); }

int64_t LuaScript::NowMs() const { return services_.platform.GetClock().MonotonicMs(); }

// ---------------------------------------------------------------------------------------
// The state: memory, libraries, the time limit

void* LuaScript::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
  LuaScript& script = *static_cast<LuaScript*>(self);
  // For a new block Lua passes a type code as the old size, which must not enter the memory count.
  if (block == nullptr) oldSize = 0;
  if (newSize == 0) {
    std::free(block);
    script.memoryUsed_ -= oldSize;
    return nullptr;
  }
  // Shrinking is not refused. With 900 bytes used and a limit of 1000, growing a block from 100 to
  // 300 would make 1100 and is denied.
  if (newSize > oldSize && script.memoryUsed_ - oldSize + newSize > script.limits_.memoryBytes) return nullptr;
  void* grown = std::realloc(block, newSize);
  // A failed realloc leaves the old block in place, so the count changes on success alone.
  if (grown) script.memoryUsed_ = script.memoryUsed_ - oldSize + newSize;
  return grown;
}

// A count hook that yields cannot be caught by the script's pcall: the coroutine is
// suspended and the step ends it.
void LuaScript::CountHook(lua_State* state, lua_Debug*) {
  LuaScript& script = Of(state);
  if (!script.abortRequested_ && SteadyMs() - script.computeStartMs_ <= script.limits_.computeMs) return;
  // Marks the end as a runaway just when the time limit caused it, so that Ended can tell it from
  // a requested abort.
  if (!script.abortRequested_) script.runaway_ = true;
  // Inside a C function (a sort's comparison) no yield is possible: the error ends that
  // call, and the hook, now run at every instruction, yields at the next point that can.
  lua_sethook(state, &LuaScript::CountHook, LUA_MASKCOUNT, 1);
  if (lua_isyieldable(state)) lua_yield(state, 0);
  luaL_error(state, "%s", kRunawayMarker);
}

bool LuaScript::OpenState() {
  memoryUsed_ = 0;
  state_ = lua_newstate(&LuaScript::Allocate, this);
  if (!state_) return false;
  *static_cast<LuaScript**>(lua_getextraspace(state_)) = this;
  InstallLibraries();
  InstallApi();
  return true;
}

// May be called with no state open. Closing the state also frees the coroutine, so thread_ must be
// dropped with it; received_ stays untouched. It must not run while lua_resume is active.
void LuaScript::CloseState() {
  if (state_) lua_close(state_);
  state_ = nullptr;
  thread_ = nullptr;
  wait_ = Wait::kNone;
  alternatives_.clear();
  statusText_.clear();
}

// The base, string, table, math and utf8 libraries, and of os only the clock and date:
// nothing that reaches files, programs, modules or binary chunks.
void LuaScript::InstallLibraries() {
  lua_State* L = state_;
  static const luaL_Reg kSafe[] = {{LUA_GNAME, luaopen_base},
                                   {LUA_STRLIBNAME, luaopen_string},
                                   {LUA_TABLIBNAME, luaopen_table},
                                   {LUA_MATHLIBNAME, luaopen_math},
                                   {LUA_UTF8LIBNAME, luaopen_utf8}};
  for (const luaL_Reg& library : kSafe) {
    luaL_requiref(L, library.name, library.func, 1);
    lua_pop(L, 1);
  }
  // The last argument 0 keeps the full os table from becoming a global; the four kept functions
  // are copied into a new table that takes its name.
  luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
  lua_newtable(L);
  for (const char* kept : {"time", "clock", "date", "difftime"}) {
    lua_getfield(L, -2, kept);
    lua_setfield(L, -2, kept);
  }
  lua_setglobal(L, LUA_OSLIBNAME);
  lua_pop(L, 1);
  for (const char* removed : {"dofile", "loadfile", "require", "package", "io", "debug", "coroutine"}) {
    lua_pushnil(L);
    lua_setglobal(L, removed);
  }
  lua_pushcfunction(L, &LuaScript::LuaSafeLoad);
  lua_setglobal(L, "load");
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushnil(L);
  // Without dump, and with load restricted to text, a script has no binary chunks to make or run.
  lua_setfield(L, -2, "dump");
  lua_getfield(L, -1, "find");
  // Keeps the original find in the registry, so a script that replaces string.find does not change
  // how its wait patterns are searched.
  findRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
}

void LuaScript::InstallApi() {
  static const luaL_Reg kApi[] = {
      {"send", LuaSend},       {"type", LuaType},         {"key", LuaKey},           {"wait", LuaWait},
      {"pattern", LuaPattern}, {"sleep", LuaSleep},       {"iemsi", LuaIemsi},       {"screen", LuaScreen},
      {"cursor", LuaCursor},   {"window", LuaWindow},     {"entry", LuaEntry},       {"capture", LuaCapture},
      {"log", LuaLog},         {"message", LuaMessage},   {"status", LuaStatus},     {"print", LuaPrint},
      {"upload", LuaUpload},   {"download", LuaDownload}, {"files", LuaFiles},       {"hangup", LuaHangUp},
      {"online", LuaOnLine},   {"smart", LuaSmart},       {"readfile", LuaReadFile}, {"writefile", LuaWriteFile},
      {nullptr, nullptr}};
  luaL_newlib(state_, kApi);
  lua_setglobal(state_, "korvelt");
  lua_pushcfunction(state_, LuaPrint);
  lua_setglobal(state_, "print");
}

// load() of text only, in the script's own environment.
int LuaScript::LuaSafeLoad(lua_State* L) {
  // Takes the chunk as a string; a reader function is an argument error. A syntax error is
  // returned as nil and the message, the way Lua's own load does it.
  size_t length = 0;
  const char* chunk = luaL_checklstring(L, 1, &length);
  const char* name = luaL_optstring(L, 2, "=(load)");
  if (luaL_loadbufferx(L, chunk, length, name, "t") != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------
// Starting, stepping, ending

bool LuaScript::Start(const std::string& path) {
  Stop();
  std::optional<std::string> text = ReadBoundedFile(path, kScriptFileLimit);
  if (!text) {
    services_.report(ErrorNumber::kScriptLost, "");
    return false;
  }
  if (!OpenState()) return false;
  name_ = FileNameOf(path);
  // The leading "=" makes Lua show the name as it stands in its messages instead of treating it as
  // source text.
  std::string chunkName = "=" + name_;
  if (luaL_loadbufferx(state_, text->data(), text->size(), chunkName.c_str(), "t") != LUA_OK) {
    // The message must be copied before CloseState, which frees the string that Lua owns.
    std::string message = lua_type(state_, -1) == LUA_TSTRING ? lua_tostring(state_, -1) : "cannot load";
    CloseState();
    services_.report(ErrorNumber::kLuaScriptError, message);
    return false;
  }
  lua_State* chunk = state_;
  thread_ = lua_newthread(state_);
  // The registry reference keeps the collector from freeing the coroutine, to which nothing else
  // in the state refers while it is suspended.
  threadRef_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  // The compiled chunk was left on the main stack; the coroutine needs it on its own stack as the
  // function to start.
  lua_xmove(chunk, thread_, 1);
  lua_sethook(thread_, &LuaScript::CountHook, LUA_MASKCOUNT, kHookInstructions);
  abortRequested_ = runaway_ = failed_ = false;
  scannedTo_ = 0;
  // The script runs at once up to its first wait. True is returned also when it has already
  // finished without an error.
  Resume(0);
  return !failed_;
}

void LuaScript::Resume(int arguments) {
  wait_ = Wait::kNone;
  resuming_ = true;
  // The time limit starts anew with each resume, so it bounds the computing between two waits and
  // not the whole script.
  computeStartMs_ = SteadyMs();
  int results = 0;
  int status = lua_resume(thread_, state_, arguments, &results);
  resuming_ = false;
  // A plain yield leaves the script suspended with the wait that the called function set. A
  // finish, an error, or a yield under a runaway or abort request goes to Ended, which closes the
  // state.
  if (status == LUA_YIELD && !runaway_ && !abortRequested_) {
    lua_pop(thread_, results);
    return;
  }
  Ended(status);
}

void LuaScript::Ended(int status) {
  // Start reads this flag after the first run, by which time the state is gone.
  failed_ = runaway_ || (status != LUA_OK && status != LUA_YIELD);
  if (runaway_) {
    services_.report(ErrorNumber::kLuaScriptRunaway, "");
  } else if (status == LUA_ERRMEM) {
    services_.report(ErrorNumber::kLuaScriptMemory, "");
  } else if (status != LUA_OK && status != LUA_YIELD) {
    // Only a string is read: converting a number here would allocate outside the script.
    const char* message = lua_type(thread_, -1) == LUA_TSTRING ? lua_tostring(thread_, -1) : nullptr;
    ReportScriptError(message ? message : "error object is not a string");
  }
  CloseState();
}

void LuaScript::ReportScriptError(std::string message) {
  // Searched for within the message rather than compared, because luaL_error puts the script's
  // name and line in front.
  if (message.find(kRunawayMarker) != std::string::npos) {
    services_.report(ErrorNumber::kLuaScriptRunaway, "");
    return;
  }
  services_.report(ErrorNumber::kLuaScriptError, message);
}

void LuaScript::Step() {
  // A coroutine that is still running must not be resumed again from inside one of its own calls.
  if (!Running() || resuming_) return;
  switch (wait_) {
    case Wait::kNone: Resume(0); return;
    case Wait::kSleep:
      if (NowMs() >= dueMs_) Resume(0);
      return;
    case Wait::kIemsi:
      // Without a call there is no IEMSI exchange to wait for, so the script goes on at once.
      if (!call_ || call_->IemsiOver()) Resume(0);
      return;
    case Wait::kText: break;
  }
  std::optional<Match> match = FindAlternative();
  // A malformed pattern ends the script during the search, and then there is nothing left to
  // resume.
  if (!Running()) return;
  if (match) {
    // The caught text runs through the end of the match. Waiting for "Name:" in "Hi\r\nName: x"
    // ends at 9: the script gets "Hi\r\nName:" and " x" stays for the next wait.
    waitResult_ = WaitResult{match->index, received_.substr(0, match->end), std::move(match->captures)};
    received_.erase(0, match->end);
    scannedTo_ = 0;
    Resume(0);
    return;
  }
  // Checked after the search, so a prompt that is there at the deadline still counts as found. On
  // a time-out index 0 becomes nil, and the received text is returned but also kept for the next
  // wait.
  if (dueMs_ >= 0 && NowMs() >= dueMs_) {
    waitResult_ = WaitResult{0, received_, {}};
    Resume(0);
  }
}

// The wait's results, pushed inside the resumed script: an allocation that fails there
// is the script's memory error, never the program's.
int LuaScript::WaitResults(lua_State* L, int, lua_KContext) {
  const WaitResult& result = Of(L).waitResult_;
  // A match with two captures returns four values: the index, the caught text and both captures. A
  // time-out returns two, nil and the text.
  const int count = 2 + (result.index ? static_cast<int>(result.captures.size()) : 0);
  luaL_checkstack(L, count, "too many captures");
  if (result.index)
    lua_pushinteger(L, static_cast<lua_Integer>(result.index));
  else
    lua_pushnil(L);
  lua_pushlstring(L, result.caught.data(), result.caught.size());
  if (result.index)
    for (const std::string& capture : result.captures) lua_pushlstring(L, capture.data(), capture.size());
  return count;
}

void LuaScript::FeedReceived(std::string_view bytes) {
  received_.append(bytes);
  if (received_.size() <= kReceivedLimit) return;
  // Cuts down to half the limit, so the costly erase from the front is not needed for each new
  // piece. With a limit of 1000, a size of 1001 drops 501 bytes and leaves 500.
  size_t dropped = received_.size() - kReceivedLimit / 2;
  received_.erase(0, dropped);
  // The search position moves with the text, 900 becoming 399 in that case, and stops at 0 because
  // an unsigned difference would wrap.
  scannedTo_ = scannedTo_ > dropped ? scannedTo_ - dropped : 0;
}

std::string LuaScript::Window() const {
  return received_.substr(received_.size() - std::min(received_.size(), kWindowSize));
}

void LuaScript::Abort() {
  if (!Running()) return;
  Answer answer = services_.ui.AskYesNo(" ABORT SCRIPT FILE? (Y/N) ");
  services_.ui.ClearStatusLine();
  if (answer != Answer::kYes) return;
  // The script is still on the stack here, so closing must wait: the count hook sees the request,
  // or Resume does when the coroutine yields.
  if (resuming_) {
    abortRequested_ = true;
    return;
  }
  CloseState();
  const Colours& colours = services_.ui.GetColours();
  services_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, "  SCRIPT FILE ABORTED  ", 1);
}

// Ends the script without a question or message. During a resume it leaves a request, so the
// script may still be running when this returns.
void LuaScript::Stop() {
  if (resuming_) {
    abortRequested_ = true;
    return;
  }
  CloseState();
}

bool LuaScript::Busy() const { return Running() && wait_ == Wait::kNone; }

// Tells how long until the script needs a step: 0 when it runs without a wait, -1 when no script
// runs or no deadline applies, otherwise the milliseconds left, not below 0.
int64_t LuaScript::MsUntilDue() const {
  if (!Running() || wait_ == Wait::kNone) return Running() ? 0 : -1;
  if (wait_ == Wait::kIemsi || dueMs_ < 0) return -1;
  return std::max<int64_t>(0, dueMs_ - NowMs());
}

// ---------------------------------------------------------------------------------------
// Waits

// The alternative whose match ends first in the text received; patterns are looked for
// in the whole text, plain texts only where they may end in text not yet searched.
std::optional<LuaScript::Match> LuaScript::FindAlternative() {
  size_t longest = 0;
  for (const Alternative& alternative : alternatives_)
    if (!alternative.pattern) longest = std::max(longest, alternative.text.size());
  // Steps back far enough for a text that straddles the old end. With 20 bytes searched and a
  // longest text of 5, it starts at 16: a match from 15 would have ended at 20 and been found
  // before.
  size_t from = scannedTo_ >= longest ? scannedTo_ - longest + 1 : 0;
  std::optional<Match> best = FindPlain(from);
  if (anyPattern_)
    for (size_t i = 0; i < alternatives_.size() && Running(); ++i)
      if (alternatives_[i].pattern && !FindPattern(alternatives_[i], i + 1, best)) return std::nullopt;
  scannedTo_ = received_.size();
  return best;
}

std::optional<LuaScript::Match> LuaScript::FindPlain(size_t from) {
  std::optional<Match> best;
  if (from >= received_.size()) return best;
  std::string upper;
  std::string_view text(received_);
  if (ignoreCase_) {
    // Upper-cases just the part still to be searched; LuaWait has already upper-cased the plain
    // alternatives.
    upper = UpperCased(text.substr(from));
    text = upper;
    from = 0;
  }
  // Turns a position in the shortened copy back into one in received_. With 100 bytes received and
  // a search from 90, the copy has 10 and the offset is 90. This relies on upper-casing keeping
  // the length.
  const size_t offset = ignoreCase_ ? received_.size() - upper.size() : 0;
  for (size_t i = 0; i < alternatives_.size(); ++i) {
    const Alternative& alternative = alternatives_[i];
    if (alternative.pattern) continue;
    size_t at = text.find(alternative.text, from);
    if (at == std::string_view::npos) continue;
    size_t end = offset + at + alternative.text.size();
    // The strict comparison lets the alternative listed first win when two end at the same place.
    // Of "Password:" and "word", the second wins, as it ends earlier.
    if (!best || end < best->end) best = Match{i + 1, offset + at, end, {alternative.text}};
  }
  // Gives the script the text in the case in which it was received, not the upper-cased
  // alternative.
  if (best && ignoreCase_) best->captures = {received_.substr(best->start, best->end - best->start)};
  return best;
}

// Carries the search through lua_pcall as a light userdata. Its references point into
// FindPattern's frame, which outlives the protected call.
struct LuaScript::PatternSearch {
  LuaScript& script;
  const Alternative& alternative;
  size_t index;
  std::optional<Match>& best;
};

// Run protected: string.find (as loaded) of the received text and the pattern. Every
// result is made a string before any C++ object is built from them.
int LuaScript::SearchPattern(lua_State* L) {
  PatternSearch& search = *static_cast<PatternSearch*>(lua_touserdata(L, 1));
  LuaScript& self = search.script;
  lua_rawgeti(L, LUA_REGISTRYINDEX, self.findRef_);
  lua_pushlstring(L, self.received_.data(), self.received_.size());
  lua_pushlstring(L, search.alternative.text.data(), search.alternative.text.size());
  lua_call(L, 2, LUA_MULTRET);
  const int top = lua_gettop(L);
  // Slot 1 holds the userdata, 2 and 3 the start and end, and captures follow from 4. No match
  // leaves a single nil in slot 2.
  if (top < 3 || !lua_isinteger(L, 2)) return 0;
  for (int i = 4; i <= top; ++i) lua_tolstring(L, i, nullptr);
  // Lua counts from 1 and includes the end; Match counts from 0 and excludes it. So 5 and 9 become
  // 4 and 9, and just the start is shifted.
  const size_t start = static_cast<size_t>(lua_tointeger(L, 2) - 1);
  const size_t end = static_cast<size_t>(lua_tointeger(L, 3));
  // A pattern must end earlier than the best match so far, so a plain text wins a tie.
  if (search.best && end >= search.best->end) return 0;
  Match match{search.index, start, end, {}};
  for (int i = 4; i <= top; ++i) {
    size_t length = 0;
    const char* capture = lua_tolstring(L, i, &length);
    match.captures.emplace_back(capture ? capture : "", capture ? length : 0);
  }
  if (match.captures.empty()) match.captures.push_back(self.received_.substr(start, end - start));
  search.best = std::move(match);
  return 0;
}

// False when the pattern is malformed (the script ends with the error).
bool LuaScript::FindPattern(const Alternative& alternative, size_t index, std::optional<Match>& best) {
  // Uses the main state, because the coroutine is suspended in its yield and cannot take calls.
  lua_State* L = state_;
  PatternSearch search{*this, alternative, index, best};
  computeStartMs_ = SteadyMs();
  lua_pushcfunction(L, &LuaScript::SearchPattern);
  lua_pushlightuserdata(L, &search);
  const int status = lua_pcall(L, 1, 0, 0);
  if (status == LUA_OK) return true;
  const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  std::string text = message ? message : "bad pattern";
  lua_pop(L, 1);
  if (status == LUA_ERRMEM)
    services_.report(ErrorNumber::kLuaScriptMemory, "");
  else
    services_.report(ErrorNumber::kLuaScriptError, name_ + ": " + text);
  CloseState();
  return false;
}

// korvelt.wait(texts [, milliseconds [, nocase]]): texts is one text, or a table of texts
// and korvelt.pattern(p) values. The arguments are checked before anything is built:
// an error raised in Lua does not unwind C++ objects.
namespace {

constexpr const char* kPatternField = "pattern";

// The table's pattern field pushed, without metamethods: nothing a script sets up runs
// while the alternatives are read.
int PushPatternField(lua_State* L, int index) {
  // Made absolute first, as the push on the next line would shift what a negative index refers to.
  index = lua_absindex(L, index);
  lua_pushstring(L, kPatternField);
  return lua_rawget(L, index);
}

// 0: not an alternative; 1: a text; 2: a pattern. The value stays on the stack.
int AlternativeKind(lua_State* L, int index) {
  // An empty text is refused because it would match before anything had arrived.
  if (lua_type(L, index) == LUA_TSTRING) return lua_rawlen(L, index) > 0 ? 1 : 0;
  if (lua_type(L, index) != LUA_TTABLE) return 0;
  int kind = PushPatternField(L, index) == LUA_TSTRING && lua_rawlen(L, -1) > 0 ? 2 : 0;
  lua_pop(L, 1);
  return kind;
}

// Tells a single pattern value from a list of alternatives, since both reach LuaWait as tables.
bool IsPatternValue(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TTABLE && AlternativeKind(L, index) == 2;
}

// The kind must come from AlternativeKind for the same value, which guarantees a string here. The
// text is copied before the pop, after which Lua may free it.
std::string AlternativeText(lua_State* L, int index, int kind) {
  if (kind == 2) PushPatternField(L, index);
  size_t length = 0;
  const char* text = lua_tolstring(L, kind == 2 ? -1 : index, &length);
  std::string value(text, length);
  if (kind == 2) lua_pop(L, 1);
  return value;
}

}  // namespace

int LuaScript::LuaWait(lua_State* L) {
  const bool list = lua_type(L, 1) == LUA_TTABLE && !IsPatternValue(L, 1);
  const lua_Integer count = list ? static_cast<lua_Integer>(lua_rawlen(L, 1)) : 1;
  luaL_argcheck(L, count >= 1, 1, "no text to wait for");
  luaL_argcheck(L, count <= static_cast<lua_Integer>(kMaxAlternatives), 1, "more than 32 texts");
  // This pass just checks the arguments; the second loop below builds the C++ objects once no
  // argument can be refused.
  for (lua_Integer i = 1; i <= count; ++i) {
    if (list) lua_rawgeti(L, 1, i);
    int kind = AlternativeKind(L, list ? -1 : 1);
    if (list) lua_pop(L, 1);
    luaL_argcheck(L, kind != 0, 1, "texts (not empty) or korvelt.pattern values expected");
  }
  lua_Number given = luaL_optnumber(L, 2, -1);
  // Tells the default of -1 from a -1 that the script passed itself, which is an error.
  luaL_argcheck(L, lua_isnoneornil(L, 2) || given >= 0, 2, "a time-out is not negative");
  LuaScript& self = Of(L);
  std::vector<Alternative> alternatives;
  const bool ignoreCase = lua_toboolean(L, 3);
  for (lua_Integer i = 1; i <= count; ++i) {
    if (list) lua_rawgeti(L, 1, i);
    int index = list ? lua_gettop(L) : 1;
    int kind = AlternativeKind(L, index);
    std::string text = AlternativeText(L, index, kind);
    if (list) lua_pop(L, 1);
    // Patterns keep their case, because it carries meaning there: %s is white space and %S its
    // opposite.
    if (ignoreCase && kind == 1) text = UpperCased(text);
    alternatives.push_back({std::move(text), kind == 2});
  }
  int64_t timeoutMs = static_cast<int64_t>(self.services_.settings.scriptTimeout) * 1000;
  // Caps the time-out at 24 hours, which also keeps a huge number within the range of the integer
  // conversion.
  if (given >= 0) timeoutMs = static_cast<int64_t>(std::min<lua_Number>(given, 86400000.0));
  self.ignoreCase_ = ignoreCase;
  self.anyPattern_ = std::any_of(alternatives.begin(), alternatives.end(), [](auto& a) { return a.pattern; });
  self.alternatives_ = std::move(alternatives);
  // Text left over from earlier is searched too, so a prompt that came before this call is still
  // found.
  self.scannedTo_ = 0;
  self.dueMs_ = self.NowMs() + timeoutMs;
  self.wait_ = Wait::kText;
  // Does not return here: after the resume Lua runs WaitResults, whose values become the results
  // of korvelt.wait.
  return lua_yieldk(L, 0, 0, &LuaScript::WaitResults);
}

int LuaScript::LuaPattern(lua_State* L) {
  // Also turns a number into a string in place, so the stored field has the type AlternativeKind
  // asks for. A malformed pattern is noticed when the wait first searches with it.
  luaL_checkstring(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, 1);
  lua_setfield(L, -2, kPatternField);
  return 1;
}

int LuaScript::LuaSleep(lua_State* L) {
  LuaScript& self = Of(L);
  lua_Number ms = luaL_checknumber(L, 1);
  luaL_argcheck(L, ms >= 0, 1, "milliseconds are not negative");
  self.dueMs_ = self.NowMs() + static_cast<int64_t>(std::min<lua_Number>(ms, 86400000.0));
  // A sleep of 0 still yields, so the script goes on at the next step and not at once.
  self.wait_ = Wait::kSleep;
  return lua_yield(L, 0);
}

int LuaScript::LuaIemsi(lua_State* L) {
  LuaScript& self = Of(L);
  self.dueMs_ = -1;
  self.wait_ = Wait::kIemsi;
  return lua_yield(L, 0);
}

// ---------------------------------------------------------------------------------------
// Sending

int LuaScript::LuaSend(lua_State* L) {
  // Sends the bytes as given, without expanding key tokens as LuaType does. Without a call the
  // text is dropped silently.
  LuaScript& self = Of(L);
  std::string text = StringArgument(L, 1);
  if (self.call_) self.call_->Send(text);
  return 0;
}

int LuaScript::LuaType(lua_State* L) {
  LuaScript& self = Of(L);
  std::string keys = self.services_.expandKeyTokens(WithoutQuitToken(StringArgument(L, 1)));
  if (self.call_) self.call_->SendKeys(keys);
  return 0;
}

int LuaScript::LuaKey(lua_State* L) {
  LuaScript& self = Of(L);
  bool known = false;
  {
    std::string token = "[" + UpperCased(StringArgument(L, 1)) + "]";
    std::string keys = self.services_.expandKeyTokens(WithoutQuitToken(token));
    // An expansion that equals the token means the name was not recognised: "enter" is tried as
    // "[ENTER]" and must come back as something else. An empty result counts as unknown as well.
    known = keys != token && !keys.empty();
    if (known && self.call_) self.call_->SendKeys(keys);
  }
  // Raised after the inner block, so that its strings are already destroyed when the Lua error
  // leaves the function.
  luaL_argcheck(L, known, 1, "not a key name");
  return 0;
}

// ---------------------------------------------------------------------------------------
// The screen, the call and the recorders

int LuaScript::LuaScreen(lua_State* L) {
  LuaScript& self = Of(L);
  lua_Integer row = luaL_checkinteger(L, 1);
  luaL_argcheck(L, row >= 1 && row <= ScreenBuffer::kRows, 1, "a row 1..25");
  std::string text = self.services_.platform.Screen().RowText(static_cast<int>(row));
  // On a blank row nothing is found and npos + 1 wraps to 0, so the whole row is erased and "" is
  // returned.
  text.erase(text.find_last_not_of(' ') + 1);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int LuaScript::LuaCursor(lua_State* L) {
  const ScreenBuffer& screen = Of(L).services_.platform.Screen();
  // The column comes first, then the row.
  lua_pushinteger(L, screen.CursorColumn());
  lua_pushinteger(L, screen.CursorRow());
  return 2;
}

int LuaScript::LuaWindow(lua_State* L) {
  std::string window = Of(L).Window();
  lua_pushlstring(L, window.data(), window.size());
  return 1;
}

// The entry being called: its name, number, your name and its password as *PASSWORD
// gives it (never logged).
int LuaScript::LuaEntry(lua_State* L) {
  LuaScript& self = Of(L);
  // Builds a new table for each request, so a script that changes its fields leaves the settings
  // alone. Without a call, name and number are empty.
  lua_createtable(L, 0, 4);
  auto field = [L](const char* name, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, name);
  };
  field("name", self.call_ ? self.call_->EntryName() : std::string());
  field("number", self.call_ ? self.call_->EntryNumber() : std::string());
  field("user", self.services_.settings.userName);
  field("password", self.services_.currentPassword);
  return 1;
}

int LuaScript::LuaCapture(lua_State* L) {
  LuaScript& self = Of(L);
  bool on = lua_toboolean(L, 1);
  const char* name = luaL_optstring(L, 2, "");
  if (!self.call_) return 0;
  if (on)
    self.call_->OpenCapture(self.services_.settings.programPath + ScriptCaptureName(name) + ".CAP");
  else
    self.call_->CloseCapture();
  return 0;
}

int LuaScript::LuaLog(lua_State* L) {
  LuaScript& self = Of(L);
  std::string text = StringArgument(L, 1);
  if (self.call_ && self.call_->LogOpen()) self.call_->LogLine(" NOTE: " + text);
  return 0;
}

int LuaScript::LuaMessage(lua_State* L) {
  LuaScript& self = Of(L);
  // Checks the type before any string is built, so that a wrong argument does not raise an error
  // past a C++ object.
  luaL_checkstring(L, 1);
  lua_Integer seconds = luaL_optinteger(L, 2, kMessageSeconds);
  luaL_argcheck(L, seconds >= 0 && seconds <= 60, 2, "seconds 0..60");
  std::string text = " " + StringArgument(L, 1).substr(0, kBoxTextLength) + " ";
  const Colours& colours = self.services_.ui.GetColours();
  self.services_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, text,
                                     static_cast<int>(seconds));
  // The time the box stood on the screen is not the script's computing, so the limit starts again.
  self.computeStartMs_ = SteadyMs();
  return 0;
}

// The text stands in the status bar in place of the call's name until the script ends
// or shows another ("" gives the name back).
int LuaScript::LuaStatus(lua_State* L) {
  Of(L).statusText_ = StringArgument(L, 1).substr(0, kStatusTextLength);
  return 0;
}

// print(...) and korvelt.print(...): the values, tab-separated, on the terminal screen.
int LuaScript::LuaPrint(lua_State* L) {
  LuaScript& self = Of(L);
  const int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i) {
    luaL_tolstring(L, i, nullptr);
    if (i < count) lua_pushliteral(L, "\t");
  }
  lua_pushliteral(L, "\r\n");
  // For three values the stack holds three texts, two tabs and the line end, six pieces in all;
  // without values there is just the line end.
  lua_concat(L, count > 0 ? 2 * count : 1);
  size_t length = 0;
  const char* joined = lua_tolstring(L, -1, &length);
  std::string text(joined, std::min<size_t>(length, kPrintedTextLimit));
  if (self.call_) self.call_->ShowText(text);
  return 0;
}

// korvelt.upload(file [, letter]) and korvelt.download([file] [, letter]): the transfer's
// result, 0 for success, or nil when there is no such protocol.
int LuaScript::LuaTransfer(lua_State* L, bool upload) {
  LuaScript& self = Of(L);
  const char* file = upload ? luaL_checkstring(L, 1) : luaL_optstring(L, 1, "");
  size_t letterLength = 0;
  const char* letter = luaL_optlstring(L, 2, "", &letterLength);
  luaL_argcheck(L, letterLength <= 1, 2, "one protocol letter");
  // Without a letter this reads the string's closing zero, so RunTransferWith gets a zero
  // character as its protocol.
  char protocol = UpperAscii(letter[0]);
  std::optional<int> result;
  if (self.call_) result = self.call_->RunTransferWith(upload, protocol, file);
  // A transfer may last far longer than the computing limit, and its time must not be charged to
  // the script.
  self.computeStartMs_ = SteadyMs();
  if (result)
    lua_pushinteger(L, *result);
  else
    lua_pushnil(L);
  return 1;
}

// korvelt.files() gives the file list; korvelt.files(t) replaces it with up to 20 names.
int LuaScript::LuaFiles(lua_State* L) {
  LuaScript& self = Of(L);
  FileList& list = self.services_.fileList;
  if (lua_istable(L, 1)) {
    FileList names;
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, 1));
    for (lua_Integer i = 1; i <= count && names.size() < kFileListEntries; ++i) {
      lua_rawgeti(L, 1, i);
      // An entry that is not a string, a number included, counts as empty and is skipped. An empty
      // table therefore clears the list.
      const char* value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
      std::string name = UpperCased(value).substr(0, kFileListNameLength);
      if (!name.empty()) names.push_back(name);
      lua_pop(L, 1);
    }
    list = std::move(names);
  }
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    lua_pushlstring(L, list[i].data(), list[i].size());
    lua_seti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

int LuaScript::LuaHangUp(lua_State* L) {
  LuaScript& self = Of(L);
  if (self.call_) self.call_->HangUp();
  return 0;
}

int LuaScript::LuaOnLine(lua_State* L) {
  LuaScript& self = Of(L);
  lua_pushinteger(L, self.call_ ? self.call_->SecondsOnLine() : 0);
  return 1;
}

// The smart responder's answer to the prompt on the screen, sent and returned.
int LuaScript::LuaSmart(lua_State* L) {
  LuaScript& self = Of(L);
  // The answer is returned even when there is no call to send it to.
  std::string answer = SmartResponder(self.services_.platform.Screen());
  if (self.call_) self.call_->Send(answer);
  lua_pushlstring(L, answer.data(), answer.size());
  return 1;
}

// ---------------------------------------------------------------------------------------
// Files inside the program's own directories

// A relative name is taken in the first directory (the program's); any path is
// accepted only when, links resolved, it lies inside one of the directories.
std::optional<std::string> LuaScript::ConfinedPath(const std::string& name, bool forWriting) const {
  namespace fs = std::filesystem;
  std::vector<std::string> directories = directories_ ? directories_() : std::vector<std::string>{};
  if (name.empty() || directories.empty()) return std::nullopt;
  std::error_code error;
  fs::path given(name);
  if (given.is_relative()) given = fs::path(directories.front()) / given;
  // Resolves links and ".." in the part that exists and accepts a missing remainder, so a file
  // still to be created can be named.
  fs::path resolved = fs::weakly_canonical(given, error);
  if (error) return std::nullopt;
  // For writing, a name that is itself a link is refused, even if it points inside an allowed
  // directory.
  if (forWriting && fs::is_symlink(fs::symlink_status(given, error))) return std::nullopt;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    // The directory is resolved as well; if it were reached through a link, its unresolved form
    // would not match the resolved path.
    fs::path root = fs::weakly_canonical(directory, error);
    if (!error && !root.empty() && InsideDirectory(resolved, root)) return resolved.string();
  }
  return std::nullopt;
}

int LuaScript::LuaReadFile(lua_State* L) {
  LuaScript& self = Of(L);
  std::optional<std::string> path = self.ConfinedPath(StringArgument(L, 1), false);
  std::optional<std::string> text = path ? ReadBoundedFile(*path, kScriptFileLimit) : std::nullopt;
  if (text) {
    lua_pushlstring(L, text->data(), text->size());
    return 1;
  }
  // Reports failure as nil and a reason, so a script can tell a refused path from a file that
  // could not be read.
  lua_pushnil(L);
  lua_pushstring(L, path ? "cannot read the file" : "outside the program's directories");
  return 2;
}

int LuaScript::LuaWriteFile(lua_State* L) {
  LuaScript& self = Of(L);
  // Both arguments are checked before the path and text are built, as an error raised later would
  // skip their destructors.
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  bool append = lua_toboolean(L, 3);
  std::optional<std::string> path = self.ConfinedPath(StringArgument(L, 1), true);
  std::string text = StringArgument(L, 2);
  bool written = false;
  if (path) {
    if (append)
      written = AppendToFile(*path, text);
    else
      written = WriteFileReplacing(*path, std::vector<uint8_t>(text.begin(), text.end())) == WriteResult::kOk;
  }
  // Success returns true alone; failure returns false and the reason, the path being judged before
  // the writing.
  const char* problem = written ? nullptr : path ? "cannot write the file" : "outside the program's directories";
  lua_pushboolean(L, written);
  if (!problem) return 1;
  lua_pushstring(L, problem);
  return 2;
}

}  // namespace korvelt
