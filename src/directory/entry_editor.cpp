// The entry editor: one directory entry changed field by field in a window over the screen.
#include "directory/entry_editor.h"

#include <algorithm>

#include "core/line_texts.h"
#include "platform/key_codes.h"
#include "toolkit/box.h"
#include "toolkit/input_widgets.h"
#include "toolkit/pick_list.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

namespace {

constexpr int kFields = 18;
constexpr int kLabelColumn = 16, kValueColumn = 32;
constexpr char kParities[] = {'S', 'O', 'M', 'E', 'N'};

const char* const kLabels[kFields] = {
    "NAME",     "NUMBER",     "PASSWORD",      "SCRIPT FILE",     "DIAL TIME", "BAUD",
    "PARITY",   "STOP BITS",  "DATA BITS",     "HANDSHAKING",     "PREFIX",    "TERMINAL",
    "PROTOCOL", "LOCAL ECHO", "ADD LINE FEED", "DEST. BACKSPACE", "IEMSI",     "ICE COLOURS"};

int RowOf(int field) { return field + 4; }

// A script is named without a directory or an extension: it is always NAME.SPT in the
// script path.
std::string ScriptNameOnly(std::string name) {
  std::erase_if(name, [](char c) { return c == '/' || c == '\\' || c == '.'; });
  return name;
}

std::string HandshakeText(uint8_t handshake) {
  constexpr const char* kNames[] = {"NONE   ", "XONXOFF", "RTSCTS "};
  return handshake < 3 ? kNames[handshake] : "       ";
}

int IndexOfSpeed(uint16_t baud) {
  const auto* found = std::find(std::begin(kEntrySpeeds), std::end(kEntrySpeeds), baud);
  return found == std::end(kEntrySpeeds) ? 0 : static_cast<int>(found - std::begin(kEntrySpeeds));
}

int IndexOfParity(char parity) {
  const char* found = std::find(std::begin(kParities), std::end(kParities), parity);
  return found == std::end(kParities) ? 0 : static_cast<int>(found - std::begin(kParities));
}

bool LeavesUnchanged(int key) {
  return key == keys::kEscape || key == keys::kMouseRightButton || key == keys::kUp || key == keys::kDown;
}

class EntryEditor {
 public:
  EntryEditor(DirectoryContext& context, int slot)
      : context_(context),
        ui_(context.ui),
        screen_(context.ui.Screen()),
        slot_(slot),
        work_(context.List().Slot(slot)) {}

  void Run() {
    ScreenBuffer::Saved under = screen_.Save();
    DrawWindow();
    int field = 1;
    for (;;) {
      DrawValues(field);
      int key = EditField(field);
      if (key == keys::kMouseRightButton) key = keys::kEscape;
      if (key == keys::kMouseLeftButton) key = keys::kEnter;
      if (key == keys::kUp) field = field == 1 ? kFields : field - 1;
      if (key == keys::kDown || key == keys::kEnter) field = field == kFields ? 1 : field + 1;
      if (key == keys::kEscape && AskToKeep()) break;
      RemovePrefixBoxUnlessOn(field);
    }
    RemovePrefixBoxUnlessOn(0);
    screen_.Restore(under);
  }

 private:
  const Colours& colours() const { return context_.settings.colours; }

  // True when the editor is done (saved or abandoned); false to go on editing.
  bool AskToKeep() {
    Answer answer = ui_.AskYesNo("  Save this directory entry? (Y/N)  ");
    if (answer == Answer::kBack) return false;
    if (answer == Answer::kYes) {
      DirectoryList& list = context_.List();
      list.Slot(slot_) = work_;
      SaveDirectory(list, context_.files, list.fileName);
    }
    return true;
  }

  void DrawWindow() {
    uint8_t border = colours().Border();
    DrawFilledBox(screen_, 12, 3, 68, 23, border, colours().boxStyle);
    screen_.Fill(13, 4, 67, 22, ' ', colours().Menu());
    DrawBoxTitle(screen_, 12, 3, 68, " EDIT CURRENT DIRECTORY ENTRY ", border, colours().boxStyle);
    DrawBoxTitle(screen_, 12, 23, 68, " ESC TO QUIT ", border, colours().boxStyle);
  }

  std::string ValueText(int field) const {
    const DirectoryEntry& e = work_;
    switch (field) {
      case 1: return NulsAsBlanks(FieldText(e.name));
      case 2: return NulsAsBlanks(FieldText(e.number));
      case 3: return std::string(15, '*');
      case 4: return NulsAsBlanks(FieldText(e.script));
      case 5: return PaddedOrCut(std::to_string(e.dialTime), 3);
      case 6: return BaudText(e.baud);
      case 7: return ParityText(e.parity);
      case 8: return e.stopBits == 2 ? "2" : "1";
      case 9: return e.dataBits == 7 ? "7" : "8";
      case 10: return HandshakeText(e.handshake);
      case 11: return PaddedOrCut(std::to_string(e.prefix), 3);
      case 12: return TerminalText(e.terminal);
      case 13: return PaddedOrCut(context_.protocols.NameOf(e.protocol), 15);
      case 14: return YesNoText(e.localEcho);
      case 15: return YesNoText(e.addLineFeeds);
      case 16: return YesNoText(e.destructiveBackspace);
      case 17: return IemsiText(context_, e.iemsiPacket);
      default: return YesNoText(e.iceColours);
    }
  }

  void DrawValues(int current) {
    for (int field = 1; field <= kFields; ++field) {
      bool on = field == current;
      uint8_t row = on ? colours().Input() : colours().Menu();
      screen_.Fill(14, RowOf(field), 63, RowOf(field), ' ', row);
      screen_.WriteText(kLabelColumn, RowOf(field), kLabels[field - 1], on ? row : colours().Prompt());
      screen_.WriteText(kValueColumn, RowOf(field), ValueText(field), row);
    }
  }

  PromptSpec Prompt(std::string text) {
    ui_.ClearStatusLine();
    return PromptSpec{3, 25, std::move(text), true};
  }

  template <size_t N>
  int EditText(std::array<char, N>& field, std::string prompt, bool masked = false) {
    TextInputResult typed = ReadTextInput(ui_, Prompt(std::move(prompt)), N, FieldTrimmed(field), false, masked);
    SetField(field, typed.text);
    return typed.lastKey;
  }

  // A choice whose result is taken only when it ended with neither ESC, Up nor Down.
  template <typename Apply>
  int EditChoice(std::string prompt, std::string_view words, int start, Apply apply, bool alwaysTaken = false) {
    ChoiceResult choice = ReadChoice(ui_, Prompt(std::move(prompt)), words, start);
    if (alwaysTaken || !LeavesUnchanged(choice.lastKey)) apply(choice.index);
    return choice.lastKey;
  }

  int EditFlag(std::string prompt, uint8_t& flag) {
    return EditChoice(
        std::move(prompt), "_NO_ _YES_", flag ? 1 : 0, [&](int i) { flag = i == 1 ? 1 : 0; }, true);
  }

  int EditField(int field) {
    DirectoryEntry& e = work_;
    int key = 0;
    switch (field) {
      case 1: key = EditText(e.name, "Enter name : "); break;
      case 2: key = EditText(e.number, "Enter number : "); break;
      case 3: key = EditText(e.password, "Enter password : ", true); break;
      case 4:
        key = EditText(e.script, "Enter script name : ");
        SetField(e.script, ScriptNameOnly(FieldTrimmed(e.script)));
        break;
      case 5: {
        NumberResult number = ReadNumber(ui_, Prompt("Enter dial time : "), 3, 0, 255, e.dialTime);
        e.dialTime = static_cast<uint8_t>(number.value);
        key = number.lastKey;
        break;
      }
      case 6:
        key = EditChoice("Enter baud : ", "300 1200 2400 4800 7200 9600 12000 14400 19200 38400 57600",
                         IndexOfSpeed(e.baud), [&](int i) { e.baud = kEntrySpeeds[i]; });
        break;
      case 7:
        key = EditChoice("Enter parity : ", "_Space_ _Odd_ _Mark_ _Even_ _None_", IndexOfParity(e.parity),
                         [&](int i) { e.parity = kParities[i]; });
        break;
      case 8:
        key = EditChoice("Enter stop bits : ", "_1_ _2_", e.stopBits == 2 ? 1 : 0,
                         [&](int i) { e.stopBits = static_cast<int16_t>(i + 1); });
        break;
      case 9:
        key = EditChoice("Enter data bits : ", "_7_ _8_", e.dataBits == 7 ? 0 : 1,
                         [&](int i) { e.dataBits = static_cast<int16_t>(i + 7); });
        break;
      case 10:
        key = EditChoice("Enter handshaking : ", "_NONE_ _XON/XOFF_ _RTS/CTS_", std::min<int>(e.handshake, 2),
                         [&](int i) { e.handshake = static_cast<uint8_t>(i); });
        break;
      case 11:
        ShowPrefixBox();
        key = EditChoice("Enter Prefix Number : ", "_1_ _2_ _3_ _4_ _5_", std::clamp<int>(e.prefix - 1, 0, 4),
                         [&](int i) { e.prefix = static_cast<uint8_t>(i + 1); });
        break;
      case 12:
        key = EditChoice("Enter Terminal type : ", "_TELETYPE_ _ANSI_ _AVATAR_ _VT52_", std::min<int>(e.terminal, 3),
                         [&](int i) { e.terminal = static_cast<uint8_t>(i); });
        break;
      case 13:
        key = EditChoice("Change Protocol? : ", "_NO_ _YES_", 0, [&](int i) {
          if (i == 1) ChooseProtocol();
        });
        break;
      case 14: key = EditFlag("Add Local Echo? : ", e.localEcho); break;
      case 15: key = EditFlag("Add Line Feeds? : ", e.addLineFeeds); break;
      case 16: key = EditFlag("Destructive Backspace? : ", e.destructiveBackspace); break;
      case 17:
        key = EditChoice("Change IEMSI No? : ", "_NO_ _YES_", 0, [&](int i) {
          if (i == 1) ChooseIemsi();
        });
        break;
      default: key = EditFlag("iCE Colours? : ", e.iceColours); break;
    }
    ui_.ClearStatusLine();
    return key;
  }

  void ChooseProtocol() {
    int current = work_.protocol >= 'A' ? work_.protocol - 'A' + 1 : 0;
    int slot = context_.chooseProtocol ? context_.chooseProtocol(current)
                                       : ChooseProtocolSlot(ui_, context_.protocols, current);
    if (slot > 0) work_.protocol = static_cast<char>('A' + slot - 1);
  }

  void ChooseIemsi() {
    PickListSpec spec;
    spec.column = 41;
    spec.row = 8;
    spec.width = 20;
    spec.rows = 11;
    spec.items.push_back("NONE");
    for (int packet = 1; packet <= 10; ++packet) {
      std::string title = context_.iemsiTitle ? context_.iemsiTitle(packet) : "";
      spec.items.push_back(title.empty() ? "UNDEFINED" : title);
    }
    PickListResult picked = RunPickList(ui_, spec, std::min<int>(work_.iemsiPacket, 10));
    if (picked.index >= 0 && spec.items[static_cast<size_t>(picked.index)] != "UNDEFINED")
      work_.iemsiPacket = static_cast<uint8_t>(picked.index);
  }

  void ShowPrefixBox() {
    if (prefixUnder_) return;
    prefixUnder_ = screen_.Save();
    DrawFilledBox(screen_, 43, 8, 66, 14, colours().Border(), colours().boxStyle);
    screen_.Fill(44, 9, 65, 13, ' ', colours().Menu());
    DrawBoxTitle(screen_, 43, 8, 66, " CURRENT PREFIXES ", colours().Border(), colours().boxStyle);
    for (int i = 0; i < 5; ++i) {
      screen_.WriteText(45, 9 + i, std::to_string(i + 1) + " -",
                        MakeAttribute(colours().barForeground, colours().menuBackground));
      screen_.WriteText(49, 9 + i, context_.settings.dialPrefix[static_cast<size_t>(i)].substr(0, 16),
                        colours().Menu());
    }
  }

  // The prefix box stays while the prefix field is being edited (and across the save question).
  void RemovePrefixBoxUnlessOn(int field) {
    if (!prefixUnder_ || field == 11) return;
    screen_.Restore(*prefixUnder_);
    prefixUnder_.reset();
  }

  DirectoryContext& context_;
  Ui& ui_;
  ScreenBuffer& screen_;
  int slot_;
  DirectoryEntry work_;
  std::optional<ScreenBuffer::Saved> prefixUnder_;
};

}  // namespace

int ChooseProtocolSlot(Ui& ui, const ProtocolLookup& protocols, int slot) {
  PickMenu menu;
  menu.heading = "Protocol Selection Menu";
  menu.functionKeyPrefixes = false;
  menu.letterChooses = true;
  std::vector<int> slots;
  for (int candidate = 1; candidate <= 15; ++candidate) {
    char letter = static_cast<char>('A' + candidate - 1);
    std::string name = protocols.NameOf(letter);
    if (name.empty()) continue;
    menu.topics.push_back({std::string(1, protocols.HotKeyOf(letter)) + " - " + name, ""});
    slots.push_back(candidate);
  }
  auto preselected = std::find(slots.begin(), slots.end(), slot);
  ScreenBuffer::Saved under = ui.Screen().Save();
  int chosen = RunPickMenu(ui, menu, preselected == slots.end() ? 0 : static_cast<int>(preselected - slots.begin()));
  ui.Screen().Restore(under);
  return chosen < 0 ? 0 : slots[static_cast<size_t>(chosen)];
}

void EditEntry(DirectoryContext& context, int slot) { EntryEditor(context, slot).Run(); }

}  // namespace korvelt
