// The hot keys of the session loops, their help pages and the prepared-text upload.
#include "terminal/hot_keys.h"

#include <istream>
#include <sstream>

#include "automation/macro_editor.h"
#include "core/child_programs.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "terminal/display_type_menu.h"
#include "toolkit/field_box.h"
#include "toolkit/pick_list.h"

namespace korvelt {
namespace {

using keys::AltLetter;

constexpr int kXoff = 0x13;
constexpr char kEndOfText = 0x1A;

bool IsYes(Answer answer) { return answer == Answer::kYes; }

// How much of a prepared text is looked at before any of it is sent.
constexpr size_t kTextCheckBytes = 4096;

// Text files hold no zero bytes before their end-of-text mark. The stream is put back at
// its start.
bool StartsAsText(std::istream& in) {
  std::string head(kTextCheckBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  in.clear();
  in.seekg(0);
  return head.substr(0, head.find(kEndOfText)).find('\0') == std::string::npos;
}

// The next line without its CR LF; false at the end of the text (its end or a 1Ah).
bool ReadTextLine(std::istream& in, std::string& line, bool& ended) {
  if (ended || !std::getline(in, line)) return false;
  size_t endOfText = line.find(kEndOfText);
  if (endOfText != std::string::npos) {
    line.resize(endOfText);
    ended = true;
    if (line.empty()) return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool HotKeySet::Contains(int key) const {
  if (!enabled_) return key == 0 || key == keys::kAltEquals;
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPRSTUVXY";
  for (const char* letter = kLetters; *letter; ++letter)
    if (key == AltLetter(*letter)) return true;
  return key == keys::kBackspace || key == keys::kAltEquals || (key >= keys::F(1) && key <= keys::F(10)) ||
         key == keys::kPgUp || key == keys::kPgDn || keys::IsMacroKey(key);
}

std::vector<std::string> SpecialKeystrokesPage(std::string_view osName, std::string_view password) {
  return {"",
          "ALT-A Abandon current script file        ALT-B Send BREAK signal",
          "ALT-C Toggles capture file status        ALT-D Shell to " + std::string(osName),
          "ALT-E Toggle local echo                  ALT-F Stop learning a script",
          "ALT-G Grab coloured screen 'snapshot'    ALT-H Hang up",
          "ALT-K Kill Auto Dialler session          ALT-L Toggle line feeds",
          "ALT-M Modify display type                ALT-N Make a note in log file",
          "ALT-P Toggle printer capture status      ALT-R Toggles status bar",
          "ALT-S Take 'snapshot' of screen          ALT-T Toggle backspace",
          "ALT-U Upload a prepared text file        ALT-V View the scroll back buffer",
          "ALT-X Send XOff character                ALT-Y Edit the file list",
          "F2 Show list of stored macros            F3 Show the upload directory",
          "F4 Show the download directory           F5 Send file list to remote",
          "ALT-J Run a script file by hand",
          "ALT = Disable all the above keystrokes",
          "",
          password.empty() ? std::string("#YOUR CURRENT PASSWORD IS NOT RECORDED")
                           : "#YOUR CURRENT PASSWORD IS " + std::string(password)};
}

std::vector<std::string> OnLineTerminalPage() {
  return {"ALT-B Send BREAK signal to port         ALT-C Toggles capture file",
          "ALT-D Shell to operating system         ALT-E Toggle local echo on/off",
          "ALT-G Grab colour 'snapshot' of screen  ALT-H Hang up",
          "ALT-L Toggle additional line feeds      ALT-M Modify display type",
          "ALT-N Make a note in log file           ALT-P Toggle printer capture",
          "ALT-R Toggles presence of status bar    ALT-S Take a 'snapshot' of screen",
          "ALT-T Toggle destructive backspace      ALT-U Upload a prepared text file",
          "ALT-V View the scroll back buffer       ALT-X Send XOff character to port",
          "ALT-Y Edit the file list                PgUp  Upload to remote system",
          "PgDn  Download from remote system       F2    Show list of stored macros",
          "F3    Show the upload directory         F4    Show the download directory",
          "F5    Send file list to remote          ALT = Disable all above keystrokes",
          "ALT-J Run a script file by hand"};
}

std::vector<std::string> OffLineTerminalPage(std::string_view osName) {
  return {"ALT-D    Shell to " + std::string(osName) + " temporarily",
          "ALT-M    Modify display type",
          "ALT-P    Toggle printer capture file on/off",
          "ALT-T    Toggle destructive backspace on/off",
          "ALT-C    Toggles capture file on/off/suspend",
          "ALT-S    Take a 'snapshot' of current screen",
          "ALT-V    View the scroll back buffer",
          "ALT-Y    Edit the file list",
          "ALT-J    Run a script file by hand",
          "F2       Show list of stored macros",
          "F3       Resend last command entered to modem",
          "F4       Send modem reset string",
          "F5       Send modem initialisation string",
          "F6       Send your Mercury number (if defined) to modem",
          "F7       Clear the screen",
          "ALT =    Disable all the above keystrokes"};
}

HotKeyHandler::HotKeyHandler(HotKeyServices services, HotKeySession& session)
    : services_(std::move(services)), session_(session) {}

int HotKeyHandler::Pressed(int key) {
  if (busy_ || !set_.Enabled() || !set_.Contains(key)) return key;
  busy_ = true;
  struct Release {
    HotKeyHandler& handler;
    ~Release() {
      if (!handler.services_.ui.HelpShowing()) handler.services_.ui.Screen().SetCursorShape(CursorShape::kNormal);
      handler.busy_ = false;
    }
  } release{*this};
  Act(key);
  return key;
}

void HotKeyHandler::Act(int key) {
  bool onLine = session_.CarrierDetect();
  if (key == keys::kBackspace) return Backspace();
  if (keys::IsMacroKey(key)) {
    services_.keys.PlayMacroKey(key);
    return;
  }
  if (key >= keys::F(1) && key <= keys::F(10)) return ActOnFunctionKey(key, onLine);
  if (key == keys::kPgUp || key == keys::kPgDn) return Transfer(key == keys::kPgUp, onLine);
  ActOnAltKey(key, onLine);
}

void HotKeyHandler::ActOnAltKey(int key, bool onLine) {
  HotKeySession& s = session_;
  const HotKeyServices& services = services_;
  auto when = [](const std::function<bool()>& test) { return test && test(); };
  switch (key) {
    case AltLetter('A'):
      if (when(services.scriptRunning)) RunIfThere(services.abortScript);
      return;
    case AltLetter('B'):
      if (!onLine) return;
      s.SendBreak();
      return Message(" BREAK SIGNAL SENT ", 1);
    case AltLetter('C'): return services.recorders.capture.CaptureMenu(services.settings.programPath, onLine);
    case AltLetter('D'): return Shell(onLine);
    case AltLetter('E'):
      if (onLine)
        Toggle(
            s.LocalEcho(), [&](bool on) { s.SetLocalEcho(on); }, "  LOCAL ECHO ENABLED  ", "  LOCAL ECHO DISABLED  ");
      return;
    case AltLetter('F'):
      if (when(services.learning)) RunIfThere(services.learningStop);
      return;
    case AltLetter('G'): RunIfThere(services.colourSnapshot); return;
    case AltLetter('H'):
      if (onLine) HangUpKey();
      return;
    case AltLetter('J'):
      if (!when(services.scriptRunning) && !when(services.learning)) RunIfThere(services.runScript);
      return;
    case AltLetter('K'):
      if (when(services.autoDiallerRunning)) RunIfThere(services.killAutoDialler);
      return;
    case AltLetter('L'):
      if (onLine)
        Toggle(
            s.AddLineFeeds(), [&](bool on) { s.SetAddLineFeeds(on); }, "  LINE FEEDS ENABLED  ",
            "  LINE FEEDS DISABLED  ");
      return;
    case AltLetter('M'): return ChangeDisplayType();
    case AltLetter('N'):
      if (onLine) Note();
      return;
    case AltLetter('P'):
      return Toggle(
          s.PrinterCaptureOn(), [&](bool on) { s.SetPrinterCaptureOn(on); }, "  PRINTER CAPTURE ENABLED  ",
          "  PRINTER CAPTURE DISABLED  ");
    case AltLetter('R'):
      if (onLine) s.ToggleStatusBar();
      return;
    case AltLetter('S'):
      if (onLine || s.InTerminalMode()) RunIfThere(services.textSnapshot);
      return;
    case AltLetter('T'):
      return Toggle(
          s.DestructiveBackspace(), [&](bool on) { s.SetDestructiveBackspace(on); },
          "  DESTRUCTIVE BACKSPACE ENABLED  ", "  DESTRUCTIVE BACKSPACE DISABLED  ");
    case AltLetter('U'):
      if (onLine) UploadPreparedText();
      return;
    case AltLetter('V'): RunIfThere(services.scrollBackView); return;
    case AltLetter('X'):
      if (!onLine) return;
      s.SendByte(kXoff);
      return Message(" XOFF CHARACTER SENT ", 1);
    case AltLetter('Y'):
      if (!s.InScrollBackViewer()) RunIfThere(services.editFileList);
      return;
    default: return;
  }
}

void HotKeyHandler::ActOnFunctionKey(int key, bool onLine) {
  const Settings& settings = services_.settings;
  bool offLineTerminal = !onLine && session_.InTerminalMode();
  switch (key - keys::F(1) + 1) {
    case 1: return Help(onLine);
    case 2:
      if (!services_.ui.HelpShowing()) ShowMacroSummary(services_.ui, services_.macros);
      return;
    case 3:
      if (onLine) return ListDirectory(" UPLOAD DIRECTORY ", settings.uploadPath);
      if (offLineTerminal && !session_.LastCommand().empty()) session_.SendString(session_.LastCommand());
      return;
    case 4:
      if (onLine) return ListDirectory(" DOWNLOAD DIRECTORY ", settings.downloadPath);
      if (offLineTerminal) SendModemString(settings.modemReset);
      return;
    case 5:
      if (onLine) RunIfThere(services_.typeFileList);
      if (offLineTerminal) SendModemString(settings.modemInit);
      return;
    case 6:
      if (offLineTerminal) SendModemString(settings.mercuryPrefix);
      return;
    case 7: {
      ScreenBuffer& screen = services_.ui.Screen();
      services_.ui.TitleLine();
      screen.SetCursor(1, 3);
      session_.ScreenCleared();
      return;
    }
    default: return;
  }
}

void HotKeyHandler::Backspace() {
  if (!session_.DestructiveBackspace()) return session_.SendByte(keys::kBackspace);
  if (!session_.InTerminalMode() && !session_.CarrierDetect()) return;
  for (uint8_t byte : {uint8_t{keys::kBackspace}, uint8_t{' '}, uint8_t{keys::kBackspace}}) {
    session_.SendByte(byte);
    if (session_.LocalEcho()) session_.Echo(byte);
  }
}

void HotKeyHandler::Toggle(bool on, const std::function<void(bool)>& set, std::string_view enabled,
                           std::string_view disabled) {
  set(!on);
  Message(on ? disabled : enabled, 1);
}

void HotKeyHandler::Message(std::string_view text, int seconds) {
  const Colours& colours = services_.ui.GetColours();
  services_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, text, seconds);
}

void HotKeyHandler::RunIfThere(const std::function<void()>& action) {
  if (action) action();
}

void HotKeyHandler::ToggleHotKeys() {
  bool enable = !set_.Enabled();
  set_.SetEnabled(enable);
  Message(enable ? " EXTENDED KEYSTROKES RE-ENABLED! " : " EXTENDED KEYSTROKES DISABLED! ", 2);
  services_.recorders.log.LogLine(false,
                                  enable ? " Extended keystrokes re-enabled." : " Extended keystrokes disabled.");
}

void HotKeyHandler::Help(bool onLine) {
  Ui& ui = services_.ui;
  if (ui.HelpShowing() || session_.InScrollBackViewer()) return;
  std::string osName = ui.GetPlatform().OsName();
  if (!session_.InTerminalMode())
    ui.ShowHelpPage("SPECIAL KEYSTROKES WHEN ON LINE", SpecialKeystrokesPage(osName, session_.CallPassword()));
  else if (onLine)
    ui.ShowHelpPage("KEYSTROKES WHEN ON LINE IN TERMINAL MODE", OnLineTerminalPage());
  else
    ui.ShowHelpPage("KEYSTROKES WHEN OFF LINE IN TERMINAL MODE", OffLineTerminalPage(osName));
}

void HotKeyHandler::Shell(bool onLine) {
  Platform& platform = services_.ui.GetPlatform();
  std::string osName = platform.OsName();
  if (onLine) services_.recorders.log.LogLine(false, " Shelled to " + osName + ".");
  DosShell(platform, onLine);
  if (onLine) services_.recorders.log.LogLine(false, " Returned from " + osName + ".");
}

void HotKeyHandler::HangUpKey() {
  if (!IsYes(services_.ui.AskYesNo(" HANG UP - ARE YOU SURE? (Y/N) "))) return;
  session_.HangUp();
  if (!session_.CarrierDetect()) session_.SetHangUpKeyUsed();
}

void HotKeyHandler::ChangeDisplayType() {
  std::optional<Emulation> chosen = ChooseDisplayType(services_.ui, session_.CurrentEmulation());
  if (!chosen || *chosen == session_.CurrentEmulation()) return;
  session_.SetEmulation(*chosen);
  services_.recorders.rawLog.SwitchEmulation(*chosen);
}

void HotKeyHandler::Note() {
  Ui& ui = services_.ui;
  SessionLog& log = services_.recorders.log;
  if (!log.LoggingOn()) return Message(" LOG FILE NOT ENABLED! ", 1);
  FieldBoxSpec spec{9, 12, 70, 14, " MAKE A NOTE IN LOG FILE - ESC ABORTS, RETURN SAVES ", "", 60, false, true};
  std::optional<std::string> text = AskInFieldBox(ui, spec);
  if (text && !text->empty()) log.LogLine(false, " NOTE: " + *text);
}

void HotKeyHandler::ListDirectory(std::string_view title, const std::string& path) {
  if (listingOpen_) return;
  listingOpen_ = true;
  PickFile(services_.ui, title, WithSlash(path), "*.*");
  listingOpen_ = false;
}

void HotKeyHandler::SendModemString(const std::string& text) {
  if (text.empty()) return;
  session_.SendString(services_.expandKeyTokens ? services_.expandKeyTokens(text) : text);
}

void HotKeyHandler::Transfer(bool upload, bool onLine) {
  if (!onLine || uploading_ || session_.TransferInProgress() || session_.InScrollBackViewer()) return;
  if (services_.transfer) services_.transfer(upload);
}

void HotKeyHandler::UploadPreparedText() {
  std::optional<std::string> path = AskUploadFile();
  if (!path) return;
  uploading_ = true;
  SendPreparedText(*path);
  uploading_ = false;
  services_.keys.ClearPendingKeys();
}

std::optional<std::string> HotKeyHandler::AskUploadFile() {
  Ui& ui = services_.ui;
  FieldBoxSpec spec{5, 11, 76, 13, " UPLOAD PREPARED TEXT FILE ", " ESC to Abort ", 67, true};
  std::optional<std::string> name = AskInFieldBox(ui, spec);
  if (!name) return std::nullopt;
  name = TrimmedRight(*name);
  std::string uploadPath = WithSlash(services_.settings.uploadPath);
  if (name->empty()) return PickFile(ui, " UPLOAD DIRECTORY ", uploadPath, "*.*");
  return name->front() == '/' ? *name : uploadPath + *name;
}

void HotKeyHandler::SendPreparedText(const std::string& path) {
  const ErrorReporter& report = services_.report;
  std::string resolved = ResolvePath(path);
  if (!FileExists(resolved) || DirectoryExists(resolved)) return report(ErrorNumber::kTextFileMissing, path);
  // Only a regular file (a FIFO or a device would hang the call or never end), of a size
  // that is typed in minutes, not days.
  constexpr size_t kMostPreparedText = 16u << 20;
  BoundedRead text = ReadRegularFileAsWritten(resolved, kMostPreparedText);
  if (text.refusal != ReadRefusal::kNone) return report(ErrorNumber::kCannotOpen, path);
  std::istringstream in(std::string(text.bytes.begin(), text.bytes.end()));
  if (!StartsAsText(in)) return Message(" " + FileNameOf(resolved) + " IS NOT A TEXT FILE! ", 2);
  services_.recorders.log.LogLine(false, " Uploaded prepared text file " + FileNameOf(resolved));
  std::string line;
  bool ended = false;
  while (ReadTextLine(in, line, ended)) {
    line += '\r';
    for (char c : line) {
      if (EscapePressed() || !session_.CarrierDetect()) return;
      if (c == '~') {  // paces the lines for the remote's editor, as in typed keys
        services_.ui.GetPlatform().Events().Delay(KeyReader::kPauseMs);
        continue;
      }
      auto byte = static_cast<uint8_t>(c);
      session_.SendByte(byte);
      if (session_.LocalEcho()) session_.Echo(byte);
      session_.IncomingPass();
    }
  }
  if (in.bad()) report(ErrorNumber::kCannotReadFrom, path);
}

// Keys typed during the upload are not sent; ESC among them stops it.
bool HotKeyHandler::EscapePressed() {
  Keyboard& keyboard = services_.ui.GetPlatform().Keys();
  bool escape = false;
  while (keyboard.KeyAvailable())
    if (keyboard.ReadKey() == keys::kEscape) escape = true;
  return escape;
}

}  // namespace korvelt
