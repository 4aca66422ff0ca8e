// Log-on scripts in Lua: LuaScript runs a NAME.LUA file as a coroutine that the session
// resumes once a pass, in a sandbox (safe libraries only, bounded memory and computing
// time, files only inside the program's own directories), with the korvelt table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/script_runner.h"

struct lua_State;
struct lua_Debug;

namespace korvelt {

// What a Lua script reaches of the call beyond what an .SPT script does.
class LuaCall : public ScriptCall {
 public:
  // Expanded key tokens, sent as the keys would be typed: cursor and editing keys as
  // the current emulation sends them, every other byte as it is.
  virtual void SendKeys(std::string_view keys) = 0;
  // Local output: the text written to the terminal window, not sent.
  virtual void ShowText(std::string_view text) = 0;
  virtual std::string EntryName() = 0;
  virtual std::string EntryNumber() = 0;
  // RunTransfer with the protocol of the given letter (0: the call's own); nothing when
  // the letter names no protocol; 0 is success.
  virtual std::optional<int> RunTransferWith(bool upload, char protocol, const std::string& fileName) = 0;
};

struct LuaLimits {
  size_t memoryBytes = size_t{16} << 20;
  // Computing without a wait for longer than this stops the script.
  int computeMs = 200;
};

class LuaScript {
 public:
  // Received text kept for the waits; older text is dropped first.
  static constexpr size_t kReceivedLimit = 16384;
  static constexpr size_t kWindowSize = 255;
  static constexpr size_t kMaxAlternatives = 32;
  static constexpr int64_t kScriptFileLimit = 1 << 20;
  static constexpr const char* kExtension = ".LUA";

  // The directories where the script's own file calls may read and write, the first
  // for relative names.
  using Directories = std::function<std::vector<std::string>()>;
  LuaScript(ScriptServices services, Directories directories, LuaLimits limits = {});
  ~LuaScript();
  LuaScript(const LuaScript&) = delete;
  LuaScript& operator=(const LuaScript&) = delete;

  void SetCall(LuaCall* call) { call_ = call; }
  // Loads the file and runs it up to its first wait (or its end). False when it could
  // not be read or compiled, or failed before its first wait (the error reported).
  bool Start(const std::string& path);
  // One step: resumes the script when what it waits for came, or its time ran out.
  void Step();
  void FeedReceived(std::string_view bytes);
  void ClearReceived() { received_.clear(); }
  // ALT-A: asks, and on Y stops the script.
  void Abort();
  // Ends the script without a question (the call ended).
  void Stop();

  bool Running() const { return thread_ != nullptr; }
  // The script will run at the next step without waiting for data or time.
  bool Busy() const;
  // Milliseconds until a wait's time runs out (-1: it waits for data alone, or no script).
  int64_t MsUntilDue() const;
  // The last 255 characters received, oldest first.
  std::string Window() const;
  const std::string& Received() const { return received_; }
  const std::string& Name() const { return name_; }
  // What korvelt.status last showed (at most 30 characters).
  const std::string& StatusText() const { return statusText_; }
  static constexpr size_t kStatusTextLength = 30;

 private:
  enum class Wait : uint8_t { kNone, kText, kSleep, kIemsi };
  struct Alternative {
    std::string text;
    bool pattern = false;
  };
  struct Match {
    size_t index = 0;  // 1-based; 0: none
    size_t start = 0, end = 0;
    std::vector<std::string> captures;
  };
  // What a wait hands back when the script resumes: the match (index 0: the time ran
  // out) and the text taken.
  struct WaitResult {
    size_t index = 0;
    std::string caught;
    std::vector<std::string> captures;
  };
  struct PatternSearch;

  bool OpenState();
  void CloseState();
  void InstallLibraries();
  void InstallApi();
  void Resume(int arguments);
  void Ended(int status);
  void ReportScriptError(std::string message);
  std::optional<Match> FindAlternative();
  std::optional<Match> FindPlain(size_t from);
  bool FindPattern(const Alternative& alternative, size_t index, std::optional<Match>& best);
  int64_t NowMs() const;
  std::optional<std::string> ConfinedPath(const std::string& name, bool forWriting) const;

  static LuaScript& Of(lua_State* state);
  static void CountHook(lua_State* state, lua_Debug* debug);
  static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);

  // The korvelt table's calls.
  static int LuaSend(lua_State* state);
  static int LuaType(lua_State* state);
  static int LuaKey(lua_State* state);
  static int LuaWait(lua_State* state);
  static int WaitResults(lua_State* state, int status, intptr_t context);
  static int SearchPattern(lua_State* state);
  static int LuaPattern(lua_State* state);
  static int LuaSleep(lua_State* state);
  static int LuaIemsi(lua_State* state);
  static int LuaScreen(lua_State* state);
  static int LuaCursor(lua_State* state);
  static int LuaWindow(lua_State* state);
  static int LuaEntry(lua_State* state);
  static int LuaCapture(lua_State* state);
  static int LuaLog(lua_State* state);
  static int LuaMessage(lua_State* state);
  static int LuaStatus(lua_State* state);
  static int LuaPrint(lua_State* state);
  static int LuaTransfer(lua_State* state, bool upload);
  static int LuaUpload(lua_State* state) { return LuaTransfer(state, true); }
  static int LuaDownload(lua_State* state) { return LuaTransfer(state, false); }
  static int LuaFiles(lua_State* state);
  static int LuaHangUp(lua_State* state);
  static int LuaOnLine(lua_State* state);
  static int LuaSmart(lua_State* state);
  static int LuaReadFile(lua_State* state);
  static int LuaWriteFile(lua_State* state);
  static int LuaSafeLoad(lua_State* state);

  ScriptServices services_;
  Directories directories_;
  LuaLimits limits_;
  LuaCall* call_ = nullptr;

  lua_State* state_ = nullptr;
  lua_State* thread_ = nullptr;  // the script's coroutine; null when none runs
  int threadRef_ = 0;
  int findRef_ = 0;  // string.find as loaded, whatever the script does to the table
  size_t memoryUsed_ = 0;
  std::string name_;

  bool resuming_ = false;
  bool abortRequested_ = false;
  bool runaway_ = false;
  bool failed_ = false;
  int64_t computeStartMs_ = 0;

  Wait wait_ = Wait::kNone;
  std::vector<Alternative> alternatives_;
  bool ignoreCase_ = false;
  bool anyPattern_ = false;
  int64_t dueMs_ = -1;
  size_t scannedTo_ = 0;
  std::string received_;
  WaitResult waitResult_;
  std::string statusText_;
};

}  // namespace korvelt
