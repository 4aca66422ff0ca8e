// The protocol edit form (EditProtocol) and the configuration menu's Protocols topic.
#include "protocols/protocol_editor.h"

#include <cctype>

#include "core/child_programs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "protocols/transfers.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"

namespace korvelt {
namespace {

constexpr const char* kExplanation[] = {"Enter the command lines for your protocol programs. KORVELT understands",
                                        "the following variables;",
                                        "*COMPORT   - This returns the current serial port being used",
                                        "*BAUD      - This returns the current baud rate of the connection",
                                        "*CALLSPEED - This returns the actual rate of the call",
                                        "*FNAME     - This is the name of the file(s) you are uploading or",
                                        "             downloading",
                                        "*PATH      - This is the path from which either files are being",
                                        "             uploaded from or downloaded into"};
constexpr const char* kLabels[] = {"Hotkey          :", "Protocol Name   :", "Upload Command  :", "Download Command:"};
constexpr const char* kHelp[] = {" Enter the letter character hotkey you wish to use to select this protocol ",
                                 " Enter the name of the protocol ", " Enter the upload command line for the protocol ",
                                 " Enter the download command line for the protocol "};
enum Field : size_t { kHotKey, kName, kUpload, kDownload };
constexpr int kFieldColumn = 20, kHelpRow = 22;

void DrawEditScreen(Ui& ui) {
  ScreenBuffer& screen = ui.Screen();
  const Colours& colours = ui.GetColours();
  screen.Clear();
  DrawFilledBox(screen, 1, 3, 80, 13, colours.Border(), colours.boxStyle);
  DrawBoxTitle(screen, 1, 3, 80, " PROTOCOL DEFINITIONS ", colours.Border(), colours.boxStyle);
  for (int i = 0; i < 9; ++i) screen.WriteText(i < 2 ? 5 : 9, 4 + i, kExplanation[i], colours.Menu());
  DrawFilledBox(screen, 1, 15, 80, 20, colours.Border(), colours.boxStyle);
  for (int i = 0; i < 4; ++i) screen.WriteText(2, 16 + i, kLabels[i], colours.Prompt());
  screen.WriteCentred(25, " Press F10 to save, ESC to abort ", colours.Bar());
}

void NoticeUntilKey(Ui& ui, std::string_view text) {
  const Colours& colours = ui.GetColours();
  ScreenBuffer::Saved under = ui.DrawMessage(colours.advisoryForeground, colours.advisoryBackground, text);
  ui.ReadKey();
  ui.RemoveMessage(under);
}

}  // namespace

std::string ProtocolProgramPath(const Settings& settings, const Environment& environment,
                                std::string_view commandLine) {
  std::string program = SplitCommandLine(commandLine).program;
  if (program.empty()) return DirectoryExists(settings.protocolPath) ? settings.protocolPath : std::string();
  if (program.find('/') == std::string::npos) {
    std::string inPath = WithSlash(settings.protocolPath) + program;
    if (FindProgram(inPath, environment)) return inPath;
  }
  return FindProgram(program, environment) ? program : std::string();
}

bool EditProtocol(Ui& ui, const Settings& settings, ProtocolTable& table, int slot) {
  if (slot <= kBuiltInProtocols || slot > kProtocolSlots) return false;
  ProtocolEntry work = table.Slot(slot);
  ScreenBuffer& screen = ui.Screen();
  ScreenBuffer::Saved under = screen.Save();
  DrawEditScreen(ui);
  Form form;
  form.fields = {FieldSpec{kFieldColumn, 16, 1, 1, true}, FieldSpec{kFieldColumn, 17, 15, ProtocolEntry::kNameLength},
                 FieldSpec{kFieldColumn, 18, 60, ProtocolEntry::kCommandLength},
                 FieldSpec{kFieldColumn, 19, 60, ProtocolEntry::kCommandLength}};
  form.onEnterField = [&](size_t field) {
    screen.ClearRow(kHelpRow);
    screen.WriteCentred(kHelpRow, kHelp[field], ui.GetColours().Help());
  };
  std::vector<std::string> values{work.hotKey ? std::string(1, work.hotKey) : std::string(), work.name, work.upload,
                                  work.download};
  size_t current = kHotKey;
  bool stored = false;
  for (;;) {
    if (RunForm(ui, form, values, current) == FormExit::kAbandon) {
      if (ui.AskYesNo(" Abort editing this entry? (Y/N) ") == Answer::kYes) break;
      continue;
    }
    bool letter = !values[kHotKey].empty() && std::isalpha(static_cast<unsigned char>(values[kHotKey][0]));
    if (!letter) {
      current = kHotKey;
      continue;
    }
    const Environment& environment = ui.GetPlatform().Env();
    if (ProtocolProgramPath(settings, environment, values[kUpload]).empty()) {
      NoticeUntilKey(ui, " Upload protocol program not found! Press any key! ");
      current = kUpload;
      continue;
    }
    if (ProtocolProgramPath(settings, environment, values[kDownload]).empty()) {
      NoticeUntilKey(ui, " Download protocol program not found! Press any key! ");
      current = kDownload;
      continue;
    }
    if (!work.InUse() && slot > table.protocolCount) table.protocolCount = slot;
    work.hotKey = UpperAscii(values[kHotKey][0]);
    work.name = values[kName];
    work.upload = values[kUpload];
    work.download = values[kDownload];
    table.slots[static_cast<size_t>(slot)] = work;
    stored = true;
    break;
  }
  screen.Restore(under);
  return stored;
}

void EditProtocols(Ui& ui, const Settings& settings, ProtocolTable& table, const std::string& path) {
  int item = 1;
  bool changed = false;
  for (;;) {
    int slot = ProtocolMenu(ui, table, ProtocolMenuKind::kEdit, item);
    if (slot == 0) break;
    item = slot - kBuiltInProtocols;
    changed = EditProtocol(ui, settings, table, slot) || changed;
  }
  // A file the user did not change is left as it is, also one that was read only in part.
  if (changed) SaveProtocols(table, path);
}

}  // namespace korvelt
