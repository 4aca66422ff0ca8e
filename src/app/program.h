// The program: owns every subsystem's state on a given platform, runs start-up, the
// main menu and the way out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_lock.h"
#include "automation/file_list.h"
#include "automation/macro_keys.h"
#include "core/diagnostic_dump.h"
#include "core/errors.h"
#include "core/protocol_table.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "iemsi/iemsi_packet.h"
#include "platform/platform.h"
#include "serial/call_host.h"
#include "serial/call_line.h"
#include "serial/call_prompts.h"
#include "serial/dialler.h"
#include "serial/serial_port.h"
#include "setup/configuration_menu.h"
#include "toolkit/key_source.h"
#include "toolkit/ui.h"

namespace korvelt {

class IemsiCall;
struct Recorders;
class ScriptLearning;
class ScriptRunner;
class LuaScript;
class LookBack;
class SessionHotKeyParts;
class SessionScriptParts;
class SessionRecorderParts;
class TerminalSession;
class Transfers;

class Program {
 public:
  // standardOutput receives what the program writes to standard output (version, help,
  // the fatal-error notice); the real program writes it once the console has let go.
  Program(Platform& platform, std::function<void(const std::string&)> standardOutput);
  ~Program();

  // Start-up to the end; returns the exit code. Every way out passes ExitHandler.
  int Run(const std::vector<std::string>& parameters);

  // The settings in memory (the configuration menu edits them; SaveSettings writes them).
  Settings& GetSettings() { return settings; }
  Platform& GetPlatform() { return platform; }
  MacroKeys& KeyInput() { return keyInput; }
  SerialPort& Port() { return serialPort; }
  const FileList& Files() const { return fileList; }
  // KORVELT.CFG's path, set by LoadSettings from $KORVELT.
  const std::string& ConfigFileName() const { return configFileName; }
  void SetConfigFileName(std::string name) { configFileName = std::move(name); }
  // What the main menu's topics run, F1..F9 (F10 quits). A topic whose subsystem is not
  // there yet returns to the menu.
  void SetMenuAction(int topic, std::function<void()> action) { menuActions[topic] = std::move(action); }
  // The scroll-back buffer, snapshots and replay (the auto dialler dumps the buffer).
  LookBack& GetLookBack() { return *lookBack; }
  ProtocolTable& Protocols() { return protocolTable; }
  Transfers& GetTransfers() { return *transfers; }

  int ReportError(ErrorNumber error, std::string_view text = {}, int dosError = 0) {
    return errors.ReportError(error, text, dosError);
  }
  // programPath + name.
  std::string ProgramFile(FileName name) const { return settings.programPath + fileNames.Get(name); }
  // KORVELT.ERF in the program directory, or in the current one (under its plain name)
  // while the program path names no directory.
  std::string ErrorFile() const;
  bool SoundAllowedNow() const;
  void WriteStandardOutput(const std::string& text) { standardOutput_(text); }

  // Configuration file (KORVELT.CFG).
  void LoadSettings();
  void SaveSettings();
  // Whether programPath names the program's directory (on this system: an existing,
  // writable directory).
  bool ProgramPathValid() const;

  bool CarrierPresent() { return callLine.Carrier(); }
  // The warning shown when a carrier is present at start or after a port change; false
  // when the user chose to stop (the caller ends the program with code 0).
  bool CarrierWarning();

  // A run that ended before it came to the run lock (V, HELP) leaves any KORVELT.RUN alone.
  void ReleaseRunLock() {
    if (runLockTried_) runLock_.Release(ProgramFile(FileName::kRunLock));
  }

  // Runs the exit procedure's duties; faultText is set when a run-time fault ends the run.
  void ExitHandler(const std::string& faultText = {});

 private:
  // --- every subsystem's state ---
  Platform& platform;
  Settings settings;
  FileNames fileNames;
  StartOptions options;
  MailFileMasks mailFileMasks;
  FileList fileList;
  std::string configFileName;
  bool configInvalid = false;
  DirectKeySource directKeys;
  Ui ui;
  ErrorReport errors;
  // The password of the entry being called, for a macro's *PASSWORD ("" when none).
  std::string currentPassword;
  // The key reader every screen reads through (the Ui's key source), and the macros.
  MacroKeys keyInput;
  // What an SSH call asks (host keys, the password), answered from the event loop.
  CallQuestions callQuestions;
  SerialPort serialPort;
  // The dialling directory.
  DirectoryState directoryState;
  // The call in progress, the line it is on, the session and the dialler its calls go to.
  CallState call;
  // The error reporter and the key-token expansion the subsystems are given.
  ErrorReporter reporter;
  std::function<std::string(std::string_view)> expandKeys;
  CallLine callLine;
  std::unique_ptr<CallQuestionSource> callQuestionSource;
  // The session log, capture, raw log and printer capture, the session's hot keys, and the
  // session they plug into.
  std::unique_ptr<Recorders> recorders;
  std::unique_ptr<SessionRecorderParts> recorderParts;
  std::unique_ptr<SessionHotKeyParts> hotKeyParts;
  // The IEMSI session packets, and IEMSI for the call on the line.
  IemsiPackets iemsiPackets;
  std::unique_ptr<IemsiCall> iemsiCall;
  // KORVELT.IEM is read at start-up, or earlier when the configuration menu opens first.
  void LoadIemsiPacketsOnce();
  // The scroll-back buffer, snapshots and raw log replay.
  std::unique_ptr<LookBack> lookBack;
  // The protocol table and the transfers made with it.
  ProtocolTable protocolTable;
  std::unique_ptr<Transfers> transfers;
  // The script interpreter and learning mode, and what the session meets of them.
  std::unique_ptr<ScriptRunner> scriptRunner;
  std::unique_ptr<LuaScript> luaScript;
  std::unique_ptr<ScriptLearning> learning;
  std::unique_ptr<SessionScriptParts> scriptParts;
  std::unique_ptr<TerminalSession> session;
  ModemDialler modemDialler;
  Dialler* dialler = &modemDialler;

  // KEYS= as given, for the key reader to expand at its place in start-up.
  std::optional<std::string> startKeys;
  // SCRIPT= as given.
  std::optional<std::string> startScript;
  std::vector<CommandLine::ListFile> listImports, listExports;
  // What the main menu's topics run, F1..F9.
  std::function<void()> menuActions[9];

  // What the session and the dialler reach for a whole call.
  CallHost HostOfCall() { return CallHost{callLine, ui, keyInput.Reader(), reporter, expandKeys, currentPassword}; }
  int StartUp(const std::vector<std::string>& parameters);
  void ApplyCommandLine(const CommandLine& line);
  bool TakeRunLock();
  void SetUpPortDriver();
  void RemoveSaveTemporaries() const;
  void ResetFileAttributes();
  void ShowBanner();
  void MainMenu();
  void OpenDirectoryScreen();
  // IMPORT= and EXPORT=: BBS lists into and out of directories, before the main menu.
  void RunListFilesFromCommandLine();
  void ConnectScriptsToHotKeys();
  // ALT-J: asks for a script's name and runs it.
  void RunScriptByHand();
  // SCRIPT=: terminal mode with the script running.
  void RunStartScript(const std::string& name);
  void OpenConfigurationMenu();
  // The auto dialler: the menu, and the run the AUTO switch starts (it ends the program
  // unless it stopped before dialling).
  void OpenAutoDialMenu();
  void RunAutoDialFromCommandLine();
  void ConnectAutoDialKill();
  bool AskQuit();
  void ShowConfigurationWarning();
  void BackUpConfiguration();
  void ReadConfigurationRecord();
  void UpgradeOldConfiguration();
  // The program, configuration and current directories are where links at the
  // append-only files may point.
  void AllowLinksIntoOwnDirectories() const;
  void FatalNotice();
  void ConnectLookBack();
  void ConnectTransfers();
  // What the diagnostic report tells of this run.
  DiagnosticState DiagnosticNow() const;

  std::function<void(const std::string&)> standardOutput_;
  std::vector<uint8_t> configRecord_;
  RunLock runLock_;
  bool runLockTried_ = false;
  int menuChoice_ = 0;
  bool exitHandled_ = false;
  Multitasker multitasker_;
  bool iemsiPacketsLoaded_ = false;
};

}  // namespace korvelt
