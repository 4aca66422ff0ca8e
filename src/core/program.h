// The program: owns every subsystem's state on a given platform, runs start-up, the
// main menu and the way out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/file_list.h"
#include "automation/macro_keys.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/run_lock.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "iemsi/iemsi_packet.h"
#include "platform/platform.h"
#include "serial/dialler.h"
#include "serial/serial_port.h"
#include "toolkit/key_source.h"
#include "toolkit/ui.h"

namespace korvelt {

class IemsiCall;
struct Recorders;
class SessionHotKeyParts;
class SessionRecorderParts;
class TerminalSession;

class Program {
 public:
  // standardOutput receives what the program writes to standard output (version, help,
  // the fatal-error notice); the real program writes it once the console has let go.
  Program(Platform& platform, std::function<void(const std::string&)> standardOutput);
  ~Program();

  // Start-up to the end; returns the exit code. Every way out passes ExitHandler.
  int Run(const std::vector<std::string>& parameters);

  // --- services every subsystem uses ---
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
  SerialPort serialPort;
  // The dialling directory.
  DirectoryState directoryState;
  // The call in progress, the line's services, the session and the dialler its calls
  // go to.
  CallState call;
  LineServices lineServices;
  // The session log, capture, raw log and printer capture, the session's hot keys, and the
  // session they plug into.
  std::unique_ptr<Recorders> recorders;
  std::unique_ptr<SessionRecorderParts> recorderParts;
  std::unique_ptr<SessionHotKeyParts> hotKeyParts;
  // The IEMSI session packets, and IEMSI for the call on the line.
  IemsiPackets iemsiPackets;
  std::unique_ptr<IemsiCall> iemsiCall;
  std::unique_ptr<TerminalSession> session;
  ModemDialler modemDialler;
  Dialler* dialler = &modemDialler;

  int ReportError(int number, std::string_view text = {}, int dosError = 0) {
    return errors.ReportError(number, text, dosError);
  }
  // programPath + name.
  std::string ProgramFile(FileName name) const { return settings.programPath + fileNames.Get(name); }
  bool SoundAllowedNow() const;
  void WriteStandardOutput(const std::string& text) { standardOutput_(text); }

  // Configuration file (KORVELT.CFG).
  void LoadSettings();
  void SaveSettings();
  // Whether programPath names the program's directory (on this system: an existing,
  // writable directory).
  bool ProgramPathValid() const;

  // The carrier-detect line of the selected port.
  std::function<bool()> carrierDetect;
  bool CarrierPresent() { return carrierDetect && carrierDetect(); }
  // KEYS= as given, for the key reader to expand at its place in start-up.
  std::optional<std::string> startKeys;
  // The warning shown when a carrier is present at start or after a port change; false
  // when the user chose to stop (the caller ends the program with code 0).
  bool CarrierWarning();

  // What the main menu's topics run, F1..F9 (F10 quits). A topic whose subsystem is not
  // there yet returns to the menu.
  std::function<void()> menuActions[9];

  void ReleaseRunLock() { runLock_.Release(ProgramFile(FileName::kRunLock)); }

  // Runs the exit procedure's duties; faultText is set when a run-time fault ends the run.
  void ExitHandler(const std::string& faultText = {});

 private:
  int StartUp(const std::vector<std::string>& parameters);
  void ApplyCommandLine(const CommandLine& line);
  bool TakeRunLock();
  void SetUpPortDriver();
  void ResetFileAttributes();
  void ShowBanner();
  void MainMenu();
  bool AskQuit();
  void ShowConfigurationWarning();
  void BackUpConfiguration();
  void ReadConfigurationRecord();
  void UpgradeOldConfiguration();
  void FatalNotice();

  std::function<void(const std::string&)> standardOutput_;
  std::vector<uint8_t> configRecord_;
  RunLock runLock_;
  int menuChoice_ = 0;
  bool exitHandled_ = false;
};

}  // namespace korvelt
