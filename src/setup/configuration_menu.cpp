// The configuration menu and the set-up forms that edit the settings in memory.
#include "setup/configuration_menu.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

namespace {

enum Topic {
  kSerialPort,
  kModemStrings,
  kColours,
  kProtocols,
  kPaths,
  kProgramSettings,
  kDirectoryDefaults,
  kIemsiPackets,
  kSave,
  kExit
};

PickMenu ConfigurationPickMenu() {
  PickMenu menu;
  menu.heading = "CONFIGURATION MENU";
  menu.topics = {
      {" Select Serial Port ", "Define and set up serial port to which modem is connected"},
      {" Modem Strings ", "Define connection and initialisation strings used by modem"},
      {" Colours ", "Alter colours used by KORVELT"},
      {" Protocols ", "Set up command lines for external protocols"},
      {" Paths ", "Define paths to external files and directories"},
      {" Program Settings ", "Miscellaneous settings"},
      {" Directory Defaults ", "Enter default data used when adding entires to dialling directory"},
      {" Edit IEMSI Session Packets ", "Enter or amend the data used by IEMSI sessions"},
      {" Save Configuration ", "Write out set up to configuration file"},
      {" EXIT ", " Return to main KORVELT menu"},
  };
  return menu;
}

void SaveConfiguration(ConfigurationContext& context) {
  Ui& ui = context.ui;
  ui.ClearRow(23);
  ui.Screen().WriteCentred(23, " Saving configuration to disk ", context.settings.colours.Advisory());
  context.saveSettings();
  ui.Pause(500);
  ui.ClearRow(23);
}

// An editor that another subsystem provides; until it is there the topic says so.
void RunEditorIfThere(ConfigurationContext& context, const std::function<void()>& editor, std::string_view absent) {
  if (editor) {
    context.ui.TitleLine();
    editor();
    return;
  }
  const Colours& c = context.settings.colours;
  context.ui.ShowTimedMessage(c.advisoryForeground, c.advisoryBackground, absent, 2);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string WithOneTrailingSlash(std::string path) {
  path = WithoutTrailingSlashes(path);
  if (path != "/") path.push_back('/');
  return path;
}

std::string FullyExpanded(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(ResolvePath(path), ec);
  return ec ? path : canonical.string();
}

struct PathValues {
  std::string program, upload, download, protocol, script;
};

PathValues NormalisePaths(const std::vector<std::string>& fields) {
  PathValues p;
  p.program = Trimmed(fields[0]);
  p.program =
      p.program.empty() ? CurrentDirectory() : (DirectoryExists(p.program) ? FullyExpanded(p.program) : p.program);
  p.program = WithOneTrailingSlash(p.program);
  p.upload = Trimmed(fields[1]);
  p.upload = WithoutTrailingSlashes(p.upload.empty() ? p.program + "UPLOAD" : p.upload);
  p.download = Trimmed(fields[2]);
  p.download = WithoutTrailingSlashes(p.download.empty() ? p.program + "DOWNLOAD" : p.download);
  p.protocol = Trimmed(fields[3]);
  p.protocol = WithOneTrailingSlash(p.protocol.empty() ? p.program + "PROTOCOL/" : p.protocol);
  p.script = Trimmed(fields[4]);
  p.script = WithOneTrailingSlash(p.script.empty() ? p.program + "SCRIPTS/" : p.script);
  return p;
}

void DrawPathsScreen(ConfigurationContext& context) {
  Ui& ui = context.ui;
  const Colours& c = context.settings.colours;
  ScreenBuffer& screen = ui.Screen();
  ui.TitleLine();
  uint8_t advisory = c.Advisory();
  DrawFilledBox(screen, 2, 5, 79, 11, advisory, c.boxStyle);
  DrawBoxTitle(screen, 2, 5, 79, " KORVELT FILE PATHS ", advisory, c.boxStyle);
  const char* info[] = {"Enter the paths to KORVELT's support files and directories. If you specify",
                        "a directory which does not exist then it will be created. If you are",
                        "specifying paths to floppy disks then ensure a disk is in the relevant",
                        "drive. Leaving any field empty assumes the program resides in the current",
                        "directory and that the directries branches from it."};
  for (int i = 0; i < 5; ++i) screen.WriteText(4, 6 + i, info[i], advisory);
  uint8_t prompt = c.Prompt();
  DrawFilledBox(screen, 6, 13, 74, 19, prompt, c.boxStyle);
  DrawBoxTitle(screen, 6, 13, 74, " ENTER DIRECTORY PATHS ", prompt, c.boxStyle);
  DrawBoxTitle(screen, 6, 19, 74, " F10 TO ACCEPT, ESC ABORTS ", prompt, c.boxStyle);
  const char* labels[] = {"PROGRAM PATH", "UPLOAD PATH", "DOWNLOAD PATH", "PROTOCOL PATH", "SCRIPT PATH"};
  for (int i = 0; i < 5; ++i) screen.WriteText(8, 14 + i, labels[i], prompt);
}

}  // namespace

bool MakeWorkingDirectories(const std::string& script, const std::string& upload, const std::string& download,
                            const std::string& protocol, const ErrorReporter& report) {
  const std::pair<std::string, const char*> directories[] = {{WithoutTrailingSlashes(script), "SCRIPT FILE DIRECTORY"},
                                                             {upload, "FILE UPLOAD DIRECTORY"},
                                                             {download, "FILE DOWNLOAD DIRECTORY"},
                                                             {WithoutTrailingSlashes(protocol), "PROTOCOL DIRECTORY"}};
  bool all = true;
  for (const auto& [path, name] : directories) {
    if (!MakePath(path)) {
      report(ErrorNumber::kCannotCreatePath, name);
      all = false;
    }
  }
  return all;
}

bool MakePath(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::path target(path);
  if (target.is_relative()) target = std::filesystem::current_path(ec) / target;
  std::filesystem::path built = target.root_path();
  for (const auto& component : target.relative_path()) {
    if (component.empty()) continue;
    built /= component;
    if (!std::filesystem::is_directory(built, ec)) {
      std::filesystem::create_directory(built, ec);
      if (!std::filesystem::is_directory(built, ec)) return false;
    }
  }
  return DirectoryExists(target.string());
}

void EditPaths(ConfigurationContext& context) {
  Ui& ui = context.ui;
  Settings& s = context.settings;
  DrawPathsScreen(context);
  Form form;
  for (int i = 0; i < 5; ++i) form.fields.push_back(FieldSpec{23, 14 + i, 50, 68});
  const char* hints[] = {" Enter the path to KORVELT.EXE ", " Enter the path from which your files will be uploaded ",
                         " Enter the path to which files will be downloaded into ",
                         " Enter the path in which your protocol program files are stored ",
                         " Enter the path in which your protocol script files are stored "};
  form.onEnterField = [&ui, &s, hints](size_t field) {
    ui.ClearRow(24);
    ui.Screen().WriteCentred(24, hints[field], s.colours.Advisory());
    ui.StatusMessage("  Press F10 to accept entries or ESC to abort.  ");
  };
  std::vector<std::string> values = {s.programPath, s.uploadPath, s.downloadPath, s.protocolPath, s.scriptPath};
  size_t current = 0;
  for (;;) {
    if (RunForm(ui, form, values, current) == FormExit::kAbandon) {
      Answer answer = ui.AskYesNo("  Accept these directory paths? (Y/N)  ");
      if (answer == Answer::kBack) continue;
      if (answer == Answer::kNo) break;
    }
    PathValues p = NormalisePaths(values);
    values = {p.program, p.upload, p.download, p.protocol, p.script};
    bool directoriesMade = MakeWorkingDirectories(p.script, p.upload, p.download, p.protocol, context.reportError);
    std::string saved = s.programPath;
    s.programPath = p.program;
    bool programFound = context.programPathValid();
    s.programPath = saved;
    if (!programFound) context.reportError(ErrorNumber::kProgramPathWrong, {});
    if (programFound && directoriesMade) {
      s.programPath = p.program;
      s.uploadPath = p.upload;
      s.downloadPath = p.download;
      s.protocolPath = p.protocol;
      s.scriptPath = p.script;
      break;
    }
  }
  ui.ClearRow(24);
  ui.ClearStatusLine();
}

void RunConfigurationMenu(ConfigurationContext& context) {
  bool recovery = context.configInvalid;
  PickMenu menu = ConfigurationPickMenu();
  int choice = 0;
  bool drawTitle = true;
  for (;;) {
    if (drawTitle) context.ui.TitleLine();
    drawTitle = true;
    int picked = RunPickMenu(context.ui, menu, choice);
    if (picked < 0) return;
    choice = picked;
    switch (picked) {
      case kSerialPort: SelectSerialPort(context); break;
      case kModemStrings: EditModemStrings(context); break;
      case kColours: EditColours(context); break;
      case kProtocols:
        RunEditorIfThere(context, context.editProtocols, " THE PROTOCOL EDITOR IS NOT AVAILABLE YET ");
        break;
      case kPaths: EditPaths(context); break;
      case kProgramSettings: EditProgramSettings(context); break;
      case kDirectoryDefaults: EditDirectoryDefaults(context); break;
      case kIemsiPackets:
        RunEditorIfThere(context, context.editIemsiPackets, " THE IEMSI PACKET EDITOR IS NOT AVAILABLE YET ");
        break;
      case kSave:
        SaveConfiguration(context);
        drawTitle = false;
        break;
      default: break;
    }
    if (picked == kExit && (recovery || context.configInvalid)) context.saveSettings();
    context.configInvalid = false;
    if (!context.programPathValid()) {
      context.configInvalid = true;
      context.reportError(ErrorNumber::kProgramPathWrong, {});
    }
    if (picked == kExit) return;
  }
}

}  // namespace korvelt
