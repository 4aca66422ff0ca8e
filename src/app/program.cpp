// The program: owns every subsystem's state on a given platform, runs start-up, the
// main menu and the way out.
#include "app/program.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/banner.h"
#include "automation/lua_script.h"
#include "automation/macro_editor.h"
#include "automation/script_learning.h"
#include "automation/script_runner.h"
#include "core/child_programs.h"
#include "iemsi/iemsi_call.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "protocols/transfers.h"
#include "serial/call_prompts.h"
#include "serial/line_selection.h"
#include "setup/configuration_menu.h"
#include "terminal/look_back.h"
#include "terminal/recorders.h"
#include "terminal/script_hookup.h"
#include "terminal/session.h"
#include "terminal/session_hookup.h"
#include "toolkit/box.h"
#include "toolkit/field_box.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

Program::Program(Platform& p, std::function<void(const std::string&)> standardOutput)
    : platform(p),
      directKeys(p),
      ui(p, directKeys, settings.colours, [this] { return SoundAllowedNow(); }),
      errors(
          ui, settings, [this] { return ErrorFile(); }, [this] { FatalNotice(); }),
      keyInput(
          p, settings, [this](ErrorNumber error, std::string_view text) { ReportError(error, text); },
          [this] { return currentPassword; }),
      serialPort(p.Events(), p.GetClock(), LinesFromEnvironment(p.Env(), p.GetClock(), &callQuestions),
                 ServicingFor(p.Events())),
      reporter([this](ErrorNumber error, std::string_view text) { ReportError(error, text); }),
      expandKeys([this](std::string_view text) { return keyInput.ExpandKeyTokens(text); }),
      callLine{platform, settings, serialPort, call},
      recorders(std::make_unique<Recorders>(ui, settings, reporter)),
      recorderParts(std::make_unique<SessionRecorderParts>(*recorders, callLine)),
      hotKeyParts(std::make_unique<SessionHotKeyParts>(
          HotKeyServices{ui, keyInput.Reader(), settings, keyInput.Macros(), *recorders, reporter, expandKeys},
          HostOfCall().Control(), currentPassword)),
      iemsiCall(std::make_unique<IemsiCall>(
          callLine, ui, currentPassword, iemsiPackets,
          [this](std::string_view text) { recorders->log.LogLine(true, text); },
          [this] { return session->GetEmulator().Current(); })),
      lookBack(std::make_unique<LookBack>(ui, settings, reporter)),
      transfers(std::make_unique<Transfers>(TransferServices{
          callLine, ui, reporter, recorders->log, protocolTable,
          [this](ErrorNumber error, std::string_view text, int code) { ReportError(error, text, code); }})),
      scriptRunner(std::make_unique<ScriptRunner>(
          ScriptServices{platform, ui, settings, keyInput.Reader(), reporter, expandKeys, fileList, currentPassword})),
      luaScript(std::make_unique<LuaScript>(
          ScriptServices{platform, ui, settings, keyInput.Reader(), reporter, expandKeys, fileList, currentPassword},
          [this] {
            return std::vector<std::string>{settings.programPath, settings.scriptPath, settings.uploadPath,
                                            settings.downloadPath};
          })),
      learning(std::make_unique<ScriptLearning>(
          LearningServices{platform, ui, settings, reporter, currentPassword,
                           [this](std::string_view text) { recorders->log.LogLine(false, text); }})),
      scriptParts(std::make_unique<SessionScriptParts>(
          *scriptRunner, *luaScript, *learning,
          ScriptCallHost{callLine, HostOfCall().Control(), keyInput.Reader(), reporter}, *recorders,
          directoryState.scriptOverwriteMode)),
      session(std::make_unique<TerminalSession>(
          HostOfCall(), SessionParts{*recorderParts, *lookBack, *scriptParts, *iemsiCall, *transfers, *hotKeyParts})),
      modemDialler(DiallerHost{HostOfCall(), [this](std::string_view line) { lookBack->Add(line); }}, *session,
                   *iemsiCall),
      standardOutput_(std::move(standardOutput)),
      configRecord_(kConfigRecordSize, 0),
      multitasker_(DetectMultitasker()) {
  ui.SetKeySource(keyInput.Reader());
  callQuestionSource =
      std::make_unique<CallQuestionSource>(CallQuestionHost{platform, ui, reporter, currentPassword}, callQuestions);
  recorderParts->Attach(*session);
  hotKeyParts->Attach(*session);
  ConnectScriptsToHotKeys();
  platform.Children().SetPortHandover(
      {[this] { return serialPort.ReleaseForChild(); }, [this] { ReopenCallPort(callLine, reporter); }});
  menuActions[0] = [this] { OpenDirectoryScreen(); };
  menuActions[2] = [this] { session->TerminalMode(); };
  menuActions[3] = [this] { OpenAutoDialMenu(); };
  menuActions[4] = [this] { EditMacros(ui, keyInput.Macros(), settings.programPath, keyInput.Report()); };
  menuActions[8] = [this] { DosShell(platform, CarrierPresent()); };
  ConnectLookBack();
  ConnectAutoDialKill();
  ConnectTransfers();
}

void Program::ConnectTransfers() {
  hotKeyParts->Handler().Services().transfer = [this](bool upload) { transfers->TransferKey(upload); };
  TransferServices& hooks = transfers->Services();
  hooks.scriptRunning = [this] { return scriptParts->Running(); };
  hooks.learnTransfer = [this](bool upload, const std::string& file) {
    if (learning->Learning()) learning->LearnTransfer(upload, file);
  };
  hooks.scriptDownloadDue = [this] {
    return scriptRunner->Running() && !scriptRunner->Searching() && scriptRunner->State() == ScriptCommand::kDownload;
  };
  hooks.clearReceiveWindow = [this] { scriptParts->ClearReceiveWindow(); };
  hooks.learnDelete = [this](const std::string& file) {
    if (learning->Learning()) learning->LearnDelete(file);
  };
  hooks.restartNoDataTimer = [this] { session->RestartIdleTimer(); };
  scriptParts->SetTransferRunner([this](bool upload, const std::string& fileName, char protocol) {
    return transfers->ScriptTransfer(upload, fileName, protocol);
  });
}

void Program::ConnectLookBack() {
  HotKeyServices& hot = hotKeyParts->Handler().Services();
  hot.scrollBackView = [this] { lookBack->View(session->Switches().inTerminalMode); };
  hot.textSnapshot = [this] { lookBack->TakeTextSnapshot(); };
  hot.colourSnapshot = [this] { lookBack->TakeColourSnapshot(session->Display().StatusBarOn()); };
  hotKeyParts->scrollBackViewerActive = [this] { return lookBack->ViewerActive(); };
  menuActions[5] = [this] { lookBack->ViewSnapshots(); };
  menuActions[6] = [this] { lookBack->ViewRawLogs(); };
  menuActions[7] = [this] { lookBack->View(false); };
}

Program::~Program() = default;

void Program::ConnectScriptsToHotKeys() {
  scriptParts->Attach(*session, *hotKeyParts);
  recorderParts->SetLearningName([this] { return scriptParts->LearningName(); });
  recorders->capture.SetLearnCapture([this](bool on, const std::string& path) { learning->LearnCapture(on, path); });
  HotKeyServices& services = hotKeyParts->Handler().Services();
  services.scriptRunning = [this] { return scriptParts->Running(); };
  services.abortScript = [this] { scriptParts->AbortScript(); };
  services.runScript = [this] { RunScriptByHand(); };
  scriptRunner->SetChainLua([this](const std::string& path) { return scriptParts->ChainLua(path); });
  services.learning = [this] { return learning->Learning(); };
  services.learningStop = [this] { learning->StopLearning(true); };
  services.editFileList = [this] { EditFileList(ui, fileList); };
  services.typeFileList = [this] { keyInput.Reader().SetPendingText(TypeFileList(fileList)); };
}

void Program::RunScriptByHand() {
  FieldBoxSpec spec{20, 11, 61, 13, " RUN SCRIPT FILE (.SPT OR .LUA) ", " ESC to Abort ", 12, true};
  std::optional<std::string> name = AskInFieldBox(ui, spec);
  if (!name || TrimmedRight(*name).empty()) return;
  if (!scriptParts->StartNamedScript(TrimmedRight(*name))) ReportError(ErrorNumber::kNoScriptFile, TrimmedRight(*name));
}

void Program::RunStartScript(const std::string& name) {
  session->SetTerminalStartHook([this, name] {
    if (!scriptParts->StartNamedScript(name)) ReportError(ErrorNumber::kNoScriptFile, name);
  });
  session->TerminalMode();
  session->SetTerminalStartHook({});
}

void Program::LoadIemsiPacketsOnce() {
  if (iemsiPacketsLoaded_) return;
  iemsiPackets = LoadIemsiPackets(settings.programPath, reporter);
  iemsiPacketsLoaded_ = true;
}

bool Program::SoundAllowedNow() const { return SoundAllowed(settings, platform.GetClock()); }

int Program::Run(const std::vector<std::string>& parameters) {
  int code = 0;
  std::string fault;
  try {
    code = StartUp(parameters);
  } catch (const ProgramExit& exit) {
    code = exit.exitCode;
  } catch (const TerminationSignal&) {
    code = 0;
  } catch (const RuntimeFault& runtimeFault) {
    fault = FaultText(runtimeFault.location, runtimeFault.code);
    code = 1;
  } catch (const std::exception& exception) {
    fault = FaultText(exception.what(), kFaultUnhandled);
    code = 1;
  }
  try {
    ExitHandler(fault);
  } catch (const ProgramExit& exit) {
    code = exit.exitCode;
  } catch (...) {
    code = 1;
  }
  return code;
}

int Program::StartUp(const std::vector<std::string>& parameters) {
  switch (AsksForStandardOption(parameters)) {
    case StandardOption::kHelp: WriteStandardOutput(UsageText()); return 0;
    case StandardOption::kVersion: WriteStandardOutput(StandardVersionText()); return 0;
    case StandardOption::kNone: break;
  }
  if (AsksForVersion(parameters)) {
    WriteStandardOutput(VersionText());
    return 0;
  }
  if (AsksForHelp(parameters)) {
    WriteStandardOutput(SwitchHelpText());
    return 0;
  }
  LoadSettings();
  if (!TakeRunLock()) return 1;
  if (runLock_.Owned()) RemoveSaveTemporaries();
  SetUpPortDriver();
  ResetFileAttributes();
  ApplyCommandLine(ParseCommandLine(parameters));
  serialPort.SetNoModemCheck(options.noModemCheck);
  session->SetCarrierCheck(options.carrierCheck);
  if (startKeys) keyInput.ApplyKeysSwitch(*startKeys);
  if (options.carrierCheck && CarrierPresent() && !CarrierWarning()) return 0;
  keyInput.LoadMacrosAtStart(settings.programPath, options.startMacro);
  protocolTable = LoadProtocols(ProgramFile(FileName::kProtocols), reporter);
  LoadIemsiPacketsOnce();
  if (!options.autoDialMode) ShowBanner();
  ui.Screen().Clear();
  RunListFilesFromCommandLine();
  if (options.autoDialMode) RunAutoDialFromCommandLine();
  if (startScript && !options.autoDialMode) RunStartScript(*startScript);
  MainMenu();
  lookBack->DumpIfAsked();
  ui.Screen().Clear();
  ui.Screen().SetCursorShape(CursorShape::kNormal);
  return 0;
}

void Program::ApplyCommandLine(const CommandLine& line) {
  options = line.options;
  startScript = line.script;
  if (line.directoryFile) fileNames.SetDirectory(*line.directoryFile);
  if (line.autoDialFile) {
    std::string name = settings.programPath + *line.autoDialFile;
    if (name.size() > 79) name.resize(79);
    fileNames.SetAutoDial(name);
  }
  if (line.keys) startKeys = *line.keys;
  listImports = line.imports;
  listExports = line.exports;
  for (const auto& listFile : line.fileLists) {
    auto list = LoadFileList(listFile);
    if (list) {
      fileList = *list;
    } else {
      fileList.clear();
      ReportError(ErrorNumber::kFileListMissing);
    }
  }
}

bool Program::TakeRunLock() {
  runLockTried_ = true;
  std::string path = ProgramFile(FileName::kRunLock);
  RunLock::State state = RunLock::Probe(path);
  if (state != RunLock::State::kAbsent) {
    int key = ui.OneKeyBox(14, 13, " KORVELT IS ALREADY RUNNING! RUN IT AGAIN? (Y/N) ", MakeAttribute(kWhite, kRed), 1);
    if (key == keys::kEscape || key == 'N' || key == 'n' || key == keys::kMouseRightButton) return false;
  }
  if (state != RunLock::State::kHeldByLiveCopy) runLock_.Take(path);
  return true;
}

// What a save cut short by a kill left behind, in every directory the program saves to.
void Program::RemoveSaveTemporaries() const {
  std::string configDirectory = std::filesystem::path(configFileName).parent_path().string();
  for (const std::string& directory : {settings.programPath, configDirectory, settings.scriptPath})
    RemoveLeftTemporaries(directory);
}

void Program::ResetFileAttributes() {
  const std::string& directory = settings.programPath;
  for (const char* mask : {"*.PHN", "*.CAP", "*.AUT"})
    for (const auto& name : ListMatching(directory, mask)) MakeWritable(directory + name);
  MakeWritable(configFileName);
  for (const char* name :
       {"KORVELT.IEM", "KORVELT.MAC", "KORVELT.LOG", "RAWLOG.TXT", "RAWLOG.ANS", "RAWLOG.AVT", "RAWLOG.V52",
        "KORVELT.SNP", "KORVELT.ERF", "READ.ME", "OLDCFG.ZUL", "KORVELT.PTL", "KORVELT.DIA"})
    MakeWritable(directory + name);
}

bool Program::CarrierWarning() {
  ScreenBuffer& screen = ui.Screen();
  ScreenBuffer::Saved saved = screen.Save();
  screen.Clear();
  if (SoundAllowedNow()) {
    ui.WarningBeep();
    ui.WarningBeep();
  }
  const Colours& c = settings.colours;
  uint8_t advisory = c.Advisory();
  DrawFilledBox(screen, 6, 8, 74, 19, advisory, c.boxStyle);
  DrawBoxTitle(screen, 6, 8, 74, " WARNING - CARRIER DETECTED ON SERIAL PORT! ", advisory, c.boxStyle);
  const std::string lines[] = {
      "KORVELT has detected a carrier signal on your selected serial",
      "port COM" + std::to_string(settings.portNumber) + ". As this is the case, it is highly unlikely that this",
      "software will function as you expect since it relies on the",
      "changing state of a carrier signal to successfully detect a",
      "connection to a remote service. Furthermore, it may present",
      "serious problems when using KORVELT in terminal mode and may",
      "prevent you from quitting from it successfully."};
  for (int i = 0; i < 7; ++i) screen.WriteCentred(10 + i, lines[i], advisory);
  screen.WriteCentred(18, "  DO YOU WANT TO CONTINUE? (Y/N)  ", c.Bar());
  for (;;) {
    int key = directKeys.ReadKey();
    if (key == keys::kEscape || key == 'N' || key == 'n') return false;
    if (key == keys::kEnter || key == 'Y' || key == 'y') break;
  }
  screen.Restore(saved);
  return true;
}

void Program::ShowBanner() {
  ScreenBuffer& screen = ui.Screen();
  DrawBanner(screen);
  auto pause = [this] {
    if (!ui.Keys().KeyAvailable()) ui.Pause(250);
  };
  pause();
  screen.WriteCentred(18, " KORVELT COMMUNICATIONS SOFTWARE version 2.00 ", MakeAttribute(kYellow, kBlue));
  ui.FlushKeyboard();
  Clock& clock = platform.GetClock();
  int64_t deadline = clock.MonotonicMs() + 7000;
  while (!ui.Keys().KeyAvailable()) {
    int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0) return;
    platform.Events().WaitForEvent(static_cast<int>(std::min<int64_t>(left, 100)));
    platform.Events().LeaveIfTerminationRequested();
  }
  ui.Keys().ReadKey();  // the key that ended the wait, a pending start-up key too
}

void Program::MainMenu() {
  for (;;) {
    ui.TitleLine();
    PickMenu menu;
    menu.heading = "KORVELT MAIN MENU";
    menu.topics = {
        {" Dialling Directory ", "Enter main dialling directory"},
        {" Configuration ", "Alter set up and appearance"},
        {" Terminal Mode ", "Enter terminal mode"},
        {" Auto Dialling Facility ", "Set up or execute an auto dialling control file"},
        {" Macros ", "Define macros with associated keystrokes"},
        {" View Colour Snapshots ", "View saved KORVELT.BIN file"},
        {" View Raw Log Files ", "View raw capture files"},
        {" View Scroll Back Buffer ", "View the entire scroll back buffer"},
        {" Shell To " + platform.OsName() + " ", "Temporarily shell to Operating System"},
        {" QUIT KORVELT ", "Exit from KORVELT"},
    };
    if (CarrierPresent())
      ui.Screen().WriteCentred(
          23, "   WARNING - CARRIER SIGNAL DETECTED ON SERIAL PORT COM" + std::to_string(settings.portNumber) + "!   ",
          settings.colours.Bar());
    int choice = RunPickMenu(ui, menu, menuChoice_);
    if (choice < 0 || choice == 9) {
      if (choice == 9) menuChoice_ = 9;
      if (AskQuit()) return;
      continue;
    }
    menuChoice_ = choice;
    if (choice == 1) {
      OpenConfigurationMenu();
    } else if (menuActions[choice]) {
      menuActions[choice]();
    }
  }
}

bool Program::AskQuit() {
  ui.FlushKeyboard();
  ui.Screen().Clear();
  return ui.AskYesNoInBox(28, 13, "  QUIT KORVELT? (Y/N)  ", settings.colours.Bar(), settings.colours.boxStyle) ==
         Answer::kYes;
}

void Program::FatalNotice() {
  lookBack->DumpIfAsked();
  ui.Screen().Clear();
  WriteStandardOutput(
      "A fatal error occurred within KORVELT. Please consult KORVELT.ERF and\n"
      "documentation for details.\n\n");
  ReleaseRunLock();
}

void Program::SetUpPortDriver() {
  serialPort.InitialiseDriver(4096, 4096, 0, 0, 0);
  if (settings.portNumber < 1 || settings.portNumber > 4) return;
  const PortAddress& row = settings.portTable[settings.portNumber - 1];
  serialPort.ConfigurePort(settings.portNumber, row.baseAddress, row.irq, row.vector);
}

void Program::ExitHandler(const std::string& faultText) {
  if (exitHandled_) return;
  exitHandled_ = true;
  serialPort.ClosePort(true);
  ui.Screen().SetCursorShape(CursorShape::kNormal);
  ReleaseRunLock();
  if (!faultText.empty()) {
    ReportError(ErrorNumber::kFatal, faultText);
  } else if (options.diagnosticDump) {
    WriteDiagnosticDump(fileNames.Get(FileName::kDiagnostics), settings, DiagnosticNow());
  }
}

DiagnosticState Program::DiagnosticNow() const {
  DiagnosticState state;
  state.now = platform.GetClock().Now();
  const DirectoryEntry& entry = call.currentCall;
  if (entry.number[0] != 0) {
    LastCallReport last;
    last.number.assign(entry.number.begin(), entry.number.end());
    std::replace(last.number.begin(), last.number.end(), '\0', ' ');
    last.baud = entry.baud;
    last.parity = entry.parity;
    last.stopBits = entry.stopBits;
    last.dataBits = entry.dataBits;
    last.handshake = entry.handshake;
    last.terminal = entry.terminal;
    last.localEcho = entry.localEcho != 0;
    last.addLineFeeds = entry.addLineFeeds != 0;
    last.iemsiPacket = call.IemsiPacketNumber();
    last.scriptRun = entry.script[0] != 0;
    state.lastCall = last;
  }
  state.scriptOverwriteMode = directoryState.scriptOverwriteMode;
  state.connectionSpeed = call.connectSpeed;
  state.checkingModem = !options.noModemCheck;
  state.learningScript = learning->Learning();
  state.scriptPauseLength = scriptRunner->PauseLength();
  state.connectString = session->Bookkeeping().ConnectLine();
  state.timeLoggedOn = session->Bookkeeping().ConnectTime();
  uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  state.freeMemory = static_cast<uint64_t>(::sysconf(_SC_AVPHYS_PAGES)) * page;
  state.largestFreeBlock = state.freeMemory;
  state.osName = platform.OsName();
  state.multitasker = multitasker_;
  state.lastTerminalCommand = session->LastCommand();
  state.lastKey = session->LastKey();
  return state;
}

}  // namespace korvelt
