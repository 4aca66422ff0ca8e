// The IEMSI session packet screens: the list of the ten packets and the edit form.
#include "iemsi/iemsi_editor.h"

#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/key_codes.h"
#include "platform/text.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"
#include "toolkit/pick_list.h"

namespace korvelt {
namespace {

constexpr size_t kTextFields = 7;
constexpr size_t kFieldCount = kTextFields + kIemsiFlagCount;
constexpr int kLeft = 7, kTop = 4, kRight = 73, kBottom = 21;
constexpr int kHelpRow = 19;

struct FieldPlace {
  const char* label;
  int labelColumn, row, column;
  size_t length;
  const char* help;
};

// In the order the form visits them: the seven texts, then the flags in their stored order.
constexpr std::array<FieldPlace, kFieldCount> kFields = {{
    {"TITLE", 9, 6, 21, IemsiPacket::kTitleLength, " This is the title of this IEMSI session "},
    {"NAME", 9, 7, 21, IemsiPacket::kNameLength, " This is the name you log on under "},
    {"ALIAS", 9, 8, 21, IemsiPacket::kNameLength, " This is for an alternative name you may use "},
    {"PASSWORD", 9, 9, 21, IemsiPacket::kPhoneLength, " This is the password you use "},
    {"LOCATION", 9, 10, 21, IemsiPacket::kNameLength, " This is where you are calling from "},
    {"DATA PHONE", 9, 11, 21, IemsiPacket::kPhoneLength, " The phone number for your modem  "},
    {"VOICE PHONE", 9, 12, 21, IemsiPacket::kPhoneLength, " The phone number for your telephone "},
    {"SHOW NEWS BULLETINS?", 9, 14, 30, 1, " Show news bulletins and/or announcements "},
    {"CHECK FOR NEW MAIL?", 9, 15, 30, 1, " Automatically check for new mail when logging on "},
    {"CHECK FOR NEW FILES?", 9, 16, 30, 1, " Automatically check for new files when logging on "},
    {"USE HOT KEYS?", 9, 17, 30, 1, " Use single keystroke commands "},
    {"ENABLE SCREEN CLEARING?", 39, 14, 63, 1, " Receive screen clearing codes from the remote system "},
    {"ALLOW INTER-NODE CHAT?", 39, 15, 63, 1, " Er...hush "},
    {"PAGE PAUSING?", 39, 16, 63, 1, " Utilise 'page pausing' "},
    {"USE FULL SCREEN EDITOR?", 39, 17, 63, 1, " Use the supplied full screen editor "},
}};
constexpr size_t kPasswordField = 3;

bool IsFlagField(size_t field) { return field >= kTextFields; }

std::vector<std::string> FormValues(const IemsiPacket& p) {
  std::vector<std::string> values = {p.title, p.name, p.alias, p.password, p.location, p.dataPhone, p.voicePhone};
  for (uint8_t flag : p.flags) values.push_back(flag ? "Y" : "N");
  return values;
}

// A flag is set exactly when its field holds Y.
IemsiPacket PacketFromValues(const std::vector<std::string>& v) {
  IemsiPacket p;
  p.title = v[0];
  p.name = v[1];
  p.alias = v[2];
  p.password = v[3];
  p.location = v[4];
  p.dataPhone = v[5];
  p.voicePhone = v[6];
  for (size_t i = 0; i < kIemsiFlagCount; ++i) p.flags[i] = v[kTextFields + i] == "Y" ? 1 : 0;
  return p;
}

FieldSpec SpecOf(size_t field) {
  const FieldPlace& place = kFields[field];
  FieldSpec spec;
  spec.column = place.column;
  spec.row = place.row;
  spec.width = static_cast<int>(place.length);
  spec.maxLength = place.length;
  spec.upperCase = true;
  spec.masked = field == kPasswordField;
  return spec;
}

void DrawForm(Ui& ui) {
  const Colours& c = ui.GetColours();
  ScreenBuffer& screen = ui.Screen();
  DrawFilledBox(screen, kLeft, kTop, kRight, kBottom, c.Border(), c.boxStyle);
  screen.Fill(kLeft + 1, kTop + 1, kRight - 1, kBottom - 1, ' ', c.Menu());
  DrawBoxTitle(screen, kLeft, kTop, kRight, " EDIT IEMSI SETTINGS ", c.Border(), c.boxStyle);
  DrawBoxTitle(screen, kLeft, kBottom, kRight, " F10 TO SAVE, ESC TO QUIT ", c.Border(), c.boxStyle);
  for (const FieldPlace& place : kFields) screen.WriteText(place.labelColumn, place.row, place.label, c.Prompt());
}

void ShowHelp(Ui& ui, size_t field) {
  const Colours& c = ui.GetColours();
  ui.Screen().Fill(kLeft + 1, kHelpRow, kRight - 1, kHelpRow, ' ', c.Menu());
  ui.Screen().WriteCentred(kHelpRow, kFields[field].help, c.Advisory());
}

// A one-character answer: a typed character replaces it (upper-cased); any key that
// is not a character leaves the field and is returned.
int EditFlag(Ui& ui, const FieldSpec& spec, std::string& value) {
  ScreenBuffer& screen = ui.Screen();
  for (;;) {
    DrawField(ui, spec, value);
    screen.SetCursor(spec.column, spec.row);
    int key = ui.ReadKey();
    if (key < ' ' || key > '~') return key;
    value.assign(1, static_cast<char>(UpperAsciiKey(key)));
  }
}

enum class Leave : uint8_t { kAccept, kDiscard };

// ESC: Y (or Enter) accepts, ESC goes back to the form, any other key leaves it unchanged.
std::optional<Leave> AskAccept(Ui& ui) {
  ui.StatusMessage(" Do you want to accept these settings? (Y/N) ");
  int key = ui.ReadKey();
  ui.ClearStatusLine();
  if (key == keys::kEscape) return std::nullopt;
  bool yes = key == 'Y' || key == 'y' || key == keys::kEnter || key == keys::kMouseLeftButton;
  return yes ? Leave::kAccept : Leave::kDiscard;
}

Leave RunPacketForm(Ui& ui, std::vector<std::string>& values) {
  for (size_t i = 0; i < kFieldCount; ++i) DrawField(ui, SpecOf(i), values[i]);
  size_t current = 0;
  for (;;) {
    ShowHelp(ui, current);
    FieldSpec spec = SpecOf(current);
    const bool flag = IsFlagField(current);
    int key = flag ? EditFlag(ui, spec, values[current]) : EditLine(ui, spec, values[current]);
    switch (key) {
      case keys::F(10): return Leave::kAccept;
      case keys::kEscape:
        if (std::optional<Leave> leave = AskAccept(ui)) return *leave;
        break;
      case keys::kUp:
      case keys::kShiftTab:
      case keys::kLeft:  // only a flag field gives Left and Right back
        current = (current + kFieldCount - 1) % kFieldCount;
        break;
      case keys::kDown:
      case keys::kTab:
      case keys::kEnter:
      case keys::kRight: current = (current + 1) % kFieldCount; break;
      default: break;
    }
  }
}

void DrawListScreen(Ui& ui) {
  const Colours& c = ui.GetColours();
  ScreenBuffer& screen = ui.Screen();
  ui.TitleLine();
  DrawFilledBox(screen, 6, 20, 74, 23, c.Advisory(), c.boxStyle);
  screen.WriteCentred(21, "Select the IEMSI session packet to be edited or press ESC to", c.Advisory());
  screen.WriteCentred(22, "return to the main configuration menu.", c.Advisory());
}

}  // namespace

bool EditIemsiPacket(Ui& ui, IemsiPackets& packets, int number) {
  if (number < 1 || number > static_cast<int>(kIemsiPacketCount)) return false;
  IemsiPacket& packet = packets[static_cast<size_t>(number - 1)];
  ScreenBuffer& screen = ui.Screen();
  ScreenBuffer::Saved under = screen.Save();
  CursorShape shape = screen.GetCursorShape();
  DrawForm(ui);
  std::vector<std::string> values = FormValues(packet);
  bool accepted = RunPacketForm(ui, values) == Leave::kAccept;
  if (accepted) packet = PacketFromValues(values);
  screen.SetCursorShape(shape);
  screen.Restore(under);
  return accepted;
}

void SelectIemsiPacket(Ui& ui, IemsiPackets& packets, const std::string& programPath, const ErrorReporter& report) {
  int current = 0;
  bool changed = false;
  for (;;) {
    DrawListScreen(ui);
    PickListSpec spec;
    spec.column = 27;
    spec.row = 6;
    spec.width = static_cast<int>(IemsiPacket::kTitleLength);
    spec.rows = static_cast<int>(kIemsiPacketCount);
    for (int number = 1; number <= static_cast<int>(kIemsiPacketCount); ++number)
      spec.items.push_back(IemsiListTitle(packets, number));
    PickListResult picked = RunPickList(ui, spec, current);
    if (picked.index < 0) break;
    current = picked.index;
    changed = EditIemsiPacket(ui, packets, picked.index + 1) || changed;
  }
  // A file the user did not change is left as it is, also one that was read only in part.
  if (changed) SaveIemsiPackets(programPath, packets, report);
}

}  // namespace korvelt
