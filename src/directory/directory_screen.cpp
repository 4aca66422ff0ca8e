// The dialling directory screen: the framed list, the detail panel and the single-key commands.
#include "directory/directory_screen.h"

#include <algorithm>
#include <cstring>

#include "directory/bbs_list.h"
#include "directory/directory_print.h"
#include "directory/entry_editor.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/modem/built_in_modem.h"
#include "toolkit/box.h"
#include "toolkit/input_widgets.h"
#include "toolkit/pick_list.h"

namespace korvelt {

namespace {

constexpr int kListTop = 6;
constexpr int kListRows = 10;
constexpr uint8_t kTagMark = 0x10, kUpArrow = 0x18, kDownArrow = 0x19;
constexpr int kInnerBars[] = {6, 37, 58, 65, 71};
constexpr std::string_view kFullMessage = " Maximum number of permitted entries in directory reached! Press any key. ";

// The frame's characters in one box style.
struct FrameStyle {
  uint8_t topLeft, topRight, bottomLeft, bottomRight;
  uint8_t horizontal, vertical;
  uint8_t leftTee, rightTee, downTee, upTee;
};
constexpr FrameStyle kFrameStyles[4] = {
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xC3, 0xB4, 0xC2, 0xC1},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xCC, 0xB9, 0xCB, 0xCA},
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA, 0xC7, 0xB6, 0xD2, 0xD0},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3, 0xC6, 0xB5, 0xD1, 0xCF},
};
const FrameStyle& FrameOf(int style) { return kFrameStyles[(style >= 1 && style <= 4) ? style - 1 : 0]; }

constexpr const char* kHandshakeNames[] = {"None   ", "XonXoff", "RTS/CTS"};
constexpr const char* kTerminalNames[] = {"Teletype", "ANSI    ", "AVATAR  ", "VT52    "};

std::string LeftIn(long value, size_t width) { return PaddedOrCut(std::to_string(value), width); }

void ZeroStatistics(DirectoryEntry& entry) {
  entry.totalTime = 0;
  entry.calls = 0;
  entry.lastOn = 0;
}

bool OutOfOrder(const DirectoryEntry& a, const DirectoryEntry& b, SortField field) {
  switch (field) {
    case SortField::kName:
      return std::memcmp(a.name.data(), b.name.data(), a.name.size()) > 0;  // memcmp compares unsigned bytes
    case SortField::kTime: return a.totalTime < b.totalTime;
    case SortField::kCalls: return a.calls < b.calls;
  }
  return false;
}

class DirectoryScreen {
 public:
  explicit DirectoryScreen(DirectoryContext& context)
      : context_(context),
        ui_(context.ui),
        screen_(context.ui.Screen()),
        list_(context.List()),
        tags_(context.state.tags) {}

  void Run() {
    EnsureDirectoryFile(list_, context_.settings, context_.files);
    LoadDirectory(list_, context_.files);
    context_.state.scriptOverwriteMode = false;
    tags_.fill(false);
    highlight_ = top_ = 1;
    DrawScreen();
    while (Handle(ReadCommandKey())) {}
    SaveDirectory(list_, context_.files);
    screen_.Clear();
  }

 private:
  const Colours& colours() const { return context_.settings.colours; }
  int Count() const { return list_.count; }
  int Visible() const { return std::min(kListRows, Count()); }
  bool Scrolls() const { return Count() > kListRows; }
  bool& Tag(int slot) { return tags_[static_cast<size_t>(slot - 1)]; }
  uint8_t MenuAttribute(uint8_t foreground) const { return MakeAttribute(foreground, colours().menuBackground); }

  int ReadCommandKey() {
    int key = UpperAsciiKey(ui_.ReadKey());
    if (moveMode_ && key == keys::kEnter) key = 'M';
    return key;
  }

  // Returns false when the user leaves the screen.
  bool Handle(int key) {
    switch (key) {
      case ' ':
      case 'T': ToggleTag(); break;
      case keys::kEnter:
      case 'D':
      case keys::kMouseLeftButton: Dial(); break;
      case 'A': ManualDial(); break;
      case 'B': ImportList(); break;
      case 'C': Create(); break;
      case 'E':
        EndMoveMode();
        EditEntry(context_, highlight_);
        DrawScreen();
        break;
      case 'I':
      case keys::kInsert: Insert(); break;
      case 'L': Load(); break;
      case 'M': Move(); break;
      case 'N': New(); break;
      case 'O': Copy(); break;
      case 'P': PrintDirectory(list_, context_.protocols, context_.printer, screen_, colours(), context_.files); break;
      case 'R':
      case keys::kDelete: Remove(); break;
      case 'S': Sort(); break;
      case 'U':
        tags_.fill(false);
        DrawList();
        break;
      case 'X': ExportList(); break;
      case 'Z': Zero(); break;
      case keys::kEscape:
      case keys::kMouseRightButton:
        if (!moveMode_) return false;
        moveMode_ = false;
        ui_.ClearStatusLine();
        break;
      case keys::F(1):
        if (!ui_.HelpShowing()) ShowHelp();
        break;
      case keys::F(2):
        if (!ui_.HelpShowing()) RunOtherScreen(context_.showMacroSummary);
        break;
      default: HandleOtherKey(key); break;
    }
    return true;
  }

  void HandleOtherKey(int key) {
    if (key == keys::AltDigit(0)) {
      ToggleScriptOverwrite();
    } else if (key == keys::AltLetter('Y')) {
      RunOtherScreen(context_.editFileList);
    } else if (key == keys::AltLetter('D')) {
      RunOtherScreen(context_.runShell);
    } else if (key == keys::AltLetter('V')) {
      RunOtherScreen(context_.viewScrollBack);
    } else {
      MoveHighlight(key);
    }
  }

  void RunOtherScreen(const std::function<void()>& screen) {
    if (!screen) return;
    ScreenBuffer::Saved under = screen_.Save();
    screen();
    screen_.Restore(under);
  }

  // --- drawing ---

  void DrawScreen() {
    ui_.TitleLine();
    DrawFrame();
    DrawList();
  }

  void DrawFrame() {
    const FrameStyle& f = FrameOf(colours().boxStyle);
    uint8_t attribute = MenuAttribute(colours().menuForeground);
    screen_.Fill(1, 3, 80, 23, ' ', attribute);
    auto rule = [&](int row, uint8_t left, uint8_t right, uint8_t bar) {
      screen_.Fill(2, row, 79, row, f.horizontal, attribute);
      screen_.Put(1, row, left, attribute);
      screen_.Put(80, row, right, attribute);
      if (bar != 0)
        for (int column : kInnerBars) screen_.Put(column, row, bar, attribute);
    };
    rule(3, f.topLeft, f.topRight, 0);
    rule(5, f.leftTee, f.rightTee, f.downTee);
    rule(16, f.leftTee, f.rightTee, f.upTee);
    rule(21, f.leftTee, f.rightTee, 0);
    rule(23, f.bottomLeft, f.bottomRight, 0);
    for (int row : {4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22}) {
      screen_.Put(1, row, f.vertical, attribute);
      screen_.Put(80, row, f.vertical, attribute);
      if (row >= kListTop && row < kListTop + kListRows)
        for (int column : kInnerBars) screen_.Put(column, row, f.vertical, attribute);
    }
    DrawBoxTitle(screen_, 1, 3, 80, " Dialling Directory " + list_.fileName + " ", attribute, colours().boxStyle);
    screen_.WriteText(7, 4, "Name of Remote System          Telephone Number     Baud   Port  Script",
                      MenuAttribute(colours().menuHeader));
    uint8_t prompt = MenuAttribute(colours().fieldPrompt);
    screen_.WriteText(3, 17, "System Name                                     Number Of Calls", prompt);
    screen_.WriteText(3, 18, "Last On                       Prefix #          Dialling Time", prompt);
    screen_.WriteText(3, 19, "Handshaking                   Terminal          Protocol", prompt);
    screen_.WriteText(3, 20, "Total Time Spent On Line                IEMSI Session", prompt);
    DrawHelpRow();
  }

  void DrawHelpRow() {
    screen_.Fill(2, 22, 79, 22, ' ', MenuAttribute(colours().menuForeground));
    screen_.WriteText(3, 22, " ESC to quit                                                    F1 for help",
                      MenuAttribute(colours().hotKeyText));
    if (context_.state.scriptOverwriteMode)
      screen_.WriteText(25, 22, "Script overwrite mode is active!", MenuAttribute(colours().menuEmphasised) ^ 0x80);
  }

  std::string RowText(int slot) {
    const DirectoryEntry& entry = list_.Slot(slot);
    std::string bar(1, static_cast<char>(FrameOf(colours().boxStyle).vertical));
    std::string script = NulsAsBlanks(FieldText(entry.script)) + " ";
    return std::string(1, Tag(slot) ? static_cast<char>(kTagMark) : ' ') + PaddedLeftOrCut(std::to_string(slot), 3) +
           bar + NulsAsBlanks(FieldText(entry.name)) + bar + NulsAsBlanks(FieldText(entry.number)) + bar +
           PaddedOrCut(std::to_string(entry.baud), 6) + bar + LineFormatText(entry) + bar + script.substr(0, 8);
  }

  void DrawList() {
    for (int line = 0; line < Visible(); ++line) {
      int slot = top_ + line;
      uint8_t attribute = slot == highlight_ ? colours().Bar() : colours().Menu();
      screen_.WriteText(2, kListTop + line, RowText(slot), attribute);
    }
    DrawScrollMarks();
    DrawPanel();
  }

  void DrawScrollMarks() {
    const FrameStyle& f = FrameOf(colours().boxStyle);
    uint8_t frame = colours().Menu(), mark = MenuAttribute(colours().menuHeader);
    bool above = Scrolls() && top_ > 1;
    bool below = Scrolls() && top_ + Visible() - 1 < Count();
    screen_.Put(80, 5, above ? kUpArrow : f.rightTee, above ? mark : frame);
    screen_.Put(80, 16, below ? kDownArrow : f.rightTee, below ? mark : frame);
  }

  void DrawPanel() {
    const DirectoryEntry& entry = list_.Slot(highlight_);
    uint8_t attribute = MenuAttribute(colours().menuEmphasised);
    auto put = [&](int column, int row, const std::string& text) { screen_.WriteText(column, row, text, attribute); };
    put(16, 17, NulsAsBlanks(FieldText(entry.name)));
    put(67, 17, LeftIn(entry.calls, 5));
    put(11, 18, entry.lastOn == 0 ? std::string(17, ' ') : FormatLastOn(entry.lastOn));
    put(42, 18, LeftIn(entry.prefix, 5));
    put(65, 18, std::to_string(entry.dialTime) + " seconds  ");
    put(15, 19, entry.handshake < 3 ? kHandshakeNames[entry.handshake] : "       ");
    put(42, 19, entry.terminal < 4 ? kTerminalNames[entry.terminal] : "        ");
    put(60, 19, PaddedOrCut(context_.protocols.NameOf(entry.protocol), 15));
    put(29, 20, FormatHms(entry.totalTime));
    put(57, 20, IemsiText(context_, entry.iemsiPacket));
  }

  // A key the user pressed: the 0 that follows a bracketed key command is no answer.
  int ReadAnswerKey() {
    int key = 0;
    while (key == 0) key = ui_.ReadKey();
    return key;
  }

  void PressAnyKey(std::string_view message) {
    ui_.StatusMessage(message);
    ReadAnswerKey();
    ui_.ClearStatusLine();
  }

  bool Confirmed(std::string_view question) { return ui_.AskYesNo(question) == Answer::kYes; }

  void Save() { SaveDirectory(list_, context_.files); }

  // --- highlight ---

  void MoveHighlight(int key) {
    int count = Count(), visible = Visible();
    bool mouse = key == keys::kMouseUp || key == keys::kMouseDown;
    switch (key) {
      case keys::kUp:
      case keys::kMouseUp:
        if (highlight_ > 1)
          --highlight_;
        else if (!Scrolls() && !mouse)
          highlight_ = count;
        break;
      case keys::kDown:
      case keys::kMouseDown:
        if (highlight_ < count)
          ++highlight_;
        else if (!Scrolls() && !mouse)
          highlight_ = 1;
        break;
      case keys::kHome: highlight_ = top_ = 1; break;
      case keys::kEnd:
        highlight_ = count;
        top_ = count - visible + 1;
        break;
      case keys::kPgUp:
        highlight_ = std::max(1, highlight_ - visible);
        if (Scrolls()) top_ = std::max(1, top_ - visible);
        break;
      case keys::kPgDn:
        if (!Scrolls()) {
          highlight_ = count;
        } else if (highlight_ + visible > count) {
          highlight_ = count;
          top_ = count - visible + 1;
        } else {
          highlight_ += visible;
          top_ = std::min(top_ + visible, count - visible + 1);
        }
        break;
      default: return;
    }
    KeepHighlightVisible();
    DrawList();
  }

  void KeepHighlightVisible() {
    if (highlight_ < top_) top_ = highlight_;
    if (highlight_ > top_ + Visible() - 1) top_ = highlight_ - Visible() + 1;
    top_ = std::clamp(top_, 1, std::max(1, Count() - Visible() + 1));
  }

  // --- commands ---

  void ToggleTag() {
    if (list_.Slot(highlight_).IsBlank()) return;
    Tag(highlight_) = !Tag(highlight_);
    DrawList();
  }

  bool AnyTagged() {
    for (int slot = 1; slot <= Count(); ++slot)
      if (Tag(slot)) return true;
    return false;
  }

  // Move mode ends with any dial, and with every command that changes the list under it,
  // so that the remembered source slot always names the entry the user picked.
  void EndMoveMode() {
    if (!moveMode_) return;
    moveMode_ = false;
    ui_.ClearStatusLine();
  }

  void Dial() {
    EndMoveMode();
    if (list_.Slot(highlight_).IsBlank()) {
      EditEntry(context_, highlight_);
      DrawScreen();
      return;
    }
    if (!AnyTagged()) {
      Tag(highlight_) = true;
      DialWhileAsked(list_.Slot(highlight_), highlight_);
      Tag(highlight_) = false;
    } else {
      DialQueue();
    }
    screen_.Clear();
    DrawScreen();
    if (context_.quitRequested && context_.quitRequested() && context_.setPendingKeys)
      context_.setPendingKeys("\x1B\x1BY");
  }

  // Dials the entry for as long as the dialler asks for it to be dialled again.
  void DialWhileAsked(DirectoryEntry& entry, int slot) {
    while (context_.dialler.DialEntry(entry, slot, tags_).dialAgain) {}
  }

  void DialQueue() {
    context_.state.scriptOverwriteMode = false;
    int cursor = 0;
    while (AnyTagged()) {
      cursor = cursor % Count() + 1;
      if (!Tag(cursor)) continue;
      context_.dialler.DialEntry(list_.Slot(cursor), cursor, tags_);
    }
  }

  void ManualDial() {
    EndMoveMode();
    TextInputResult typed = ReadTextInput(ui_, {2, 25, "Enter number to dial "}, 20);
    ui_.ClearStatusLine();
    if (typed.Escaped()) return;
    DirectoryEntry& record = context_.state.manualDial;
    record = MakeBlankEntry(context_.settings);
    SetField(record.number, typed.text);
    SetField(record.name, PaddedOrCut("MANUALLY DIALLED NUMBER", 30));
    record.dialTime = 60;
    DialWhileAsked(record, highlight_);
    DrawScreen();
  }

  void Create() {
    TextInputResult typed = ReadTextInput(ui_, {2, 25, "What directory to create? "}, 8);
    ui_.ClearStatusLine();
    if (typed.Escaped() || typed.text.empty()) return;
    std::string name = CleanDirectoryName(typed.text) + ".PHN";
    std::string path = context_.settings.programPath + name;
    // A file already in the program directory is never replaced either.
    if (FileExists(name) || FileExists(path))
      PressAnyKey(" Sorry, " + name + " already exists! Press any key ");
    else if (!WriteNewDirectoryFile(path, MakeBlankEntry(context_.settings)))
      PressAnyKey(" Sorry, cannot create " + name + " Press any key. ");
    else
      PressAnyKey(" " + name + " has been created. Press any key. ");
  }

  // Moves slots from..count down by one, with their tags; count grows by one.
  void OpenSlotAt(int from) {
    ++list_.count;
    for (int slot = Count(); slot > from; --slot) {
      list_.Slot(slot) = list_.Slot(slot - 1);
      Tag(slot) = Tag(slot - 1);
    }
  }

  void Insert() {
    EndMoveMode();
    if (list_.Full()) return PressAnyKey(kFullMessage);
    if (!Confirmed(" Insert entry at the current position? (Y/N) ")) return;
    OpenSlotAt(highlight_);
    list_.Slot(highlight_) = MakeBlankEntry(context_.settings);
    Save();
    DrawList();
  }

  void Copy() {
    EndMoveMode();
    if (list_.Full()) return PressAnyKey(kFullMessage);
    if (!Confirmed(" Duplicate entry at the current position? (Y/N) ")) return;
    OpenSlotAt(highlight_ + 1);
    list_.Slot(highlight_ + 1) = list_.Slot(highlight_);
    ZeroStatistics(list_.Slot(highlight_ + 1));
    Save();
    DrawList();
  }

  void New() {
    EndMoveMode();
    if (list_.Full()) return PressAnyKey(kFullMessage);
    ++list_.count;
    list_.Slot(Count()) = MakeBlankEntry(context_.settings);
    Tag(Count()) = false;
    Save();
    DrawList();
  }

  void Remove() {
    EndMoveMode();
    if (!Confirmed(" Remove the highlighted entry? (Y/N) ")) return;
    if (Count() == 1) return PressAnyKey(" Cannot remove single entry! Press any key.");
    if (highlight_ == Count()) {
      --highlight_;
      if (top_ != 1) --top_;
    } else {
      for (int slot = highlight_; slot < Count(); ++slot) list_.Slot(slot) = list_.Slot(slot + 1);
    }
    if (top_ + Visible() - 1 == Count() && Count() > Visible()) {
      --top_;
      --highlight_;
    }
    // Tags stay with their positions; the one that falls off the end goes.
    list_.Slot(Count()) = DirectoryEntry{};
    Tag(Count()) = false;
    --list_.count;
    Save();
    DrawScreen();
  }

  void Move() {
    if (!moveMode_) {
      moveMode_ = true;
      moveSource_ = highlight_;
      ui_.StatusMessage(" Highlight the target position and press 'M' to move, ESC to quit ");
      return;
    }
    moveMode_ = false;
    int source = moveSource_, target = highlight_;
    DirectoryEntry moving = list_.Slot(source);
    for (int slot = source; slot < target; ++slot) list_.Slot(slot) = list_.Slot(slot + 1);
    for (int slot = source; slot > target; --slot) list_.Slot(slot) = list_.Slot(slot - 1);
    list_.Slot(target) = moving;
    ui_.ClearStatusLine();
    DrawList();
  }

  void Sort() {
    EndMoveMode();
    if (Count() == 1) return;
    ChoiceResult choice =
        ReadChoice(ui_, {3, 25, "Sort Directory by which field?  "}, "_NAME_ _TIME_ _CALLS_ _QUIT_", 3);
    ui_.ClearStatusLine();
    if (!choice.Accepted() || choice.index == 3) return;
    SortDirectory(list_, static_cast<SortField>(choice.index));
    Save();
    DrawList();
  }

  void Zero() {
    ui_.StatusMessage("  Zero the highlighted entry, all entries or none?  (H/A/N)  ");
    int key = UpperAsciiKey(ReadAnswerKey());
    ui_.ClearStatusLine();
    if (key == 'H') ZeroStatistics(list_.Slot(highlight_));
    if (key == 'A')
      for (int slot = 1; slot <= Count(); ++slot) ZeroStatistics(list_.Slot(slot));
    Save();
    DrawList();
  }

  void Load() {
    EndMoveMode();
    Save();
    std::optional<std::string> chosen = PickFile(ui_, " Select directory to load ", "", "*.PHN");
    if (chosen) {
      list_.fileName = *chosen;
      LoadDirectory(list_, context_.files);
    }
    tags_.fill(false);
    highlight_ = top_ = 1;
    DrawScreen();
  }

  std::string NumberFile() { return NumberFilePath(ui_.GetPlatform().Env()); }

  // A published BBS list (the INI format, *.LST) added to this directory.
  void ImportList() {
    EndMoveMode();
    Save();
    std::optional<std::string> chosen = PickFile(ui_, " Select BBS list to import ", "", "*.LST");
    if (!chosen) return DrawScreen();
    ListImport import = ImportBbsListFile(*chosen, list_, NumberFile(), context_.settings);
    if (!import.summary) {
      DrawScreen();
      return PressAnyKey(" Cannot import: " + import.error + ". Press any key. ");
    }
    Save();
    tags_.fill(false);
    highlight_ = top_ = 1;
    ShowListImport(ui_, "BBS LIST " + FileNameOf(*chosen) + " IMPORTED", import.summary->Lines());
    DrawScreen();
  }

  void ExportList() {
    EndMoveMode();
    TextInputResult typed = ReadTextInput(ui_, {2, 25, "Export directory to which list file? "}, 8);
    ui_.ClearStatusLine();
    if (typed.Escaped() || typed.text.empty()) return;
    std::string name = CleanDirectoryName(typed.text) + ".LST";
    std::string path = ResolvePath(context_.settings.programPath + name);
    if (FileExists(path) && !Confirmed(" " + name + " exists. Replace it? (Y/N) ")) return;
    std::string error;
    if (!ExportBbsListFile(list_, path, NumberFile(), error))
      return PressAnyKey(" Sorry, cannot write " + name + " Press any key. ");
    PressAnyKey(" Directory exported to " + name + ". Press any key. ");
  }

  void ToggleScriptOverwrite() {
    bool& mode = context_.state.scriptOverwriteMode;
    mode = !mode;
    if (ui_.SoundAllowed()) {
      ui_.WarningBeep();
      ui_.WarningBeep();
    }
    ui_.ShowTimedMessage(colours().barForeground, colours().barBackground,
                         mode ? " SCRIPT OVERWRITE MODE ACTIVE " : " SCRIPT OVERWRITE MODE DISABLED ", 2);
    DrawHelpRow();
  }

  void ShowHelp() {
    ui_.ShowHelpPage("DIALLING DIRECTORY COMMANDS", {"#Press the bracketed letter to invoke each of these functions",
                                                     "",
                                                     "   (D)ial    Commence dialling selected number",
                                                     "   (I)nsert  Insert a blank entry to current position",
                                                     "   (C)reate  Create a blank directory file on disk",
                                                     "   (E)dit    Edit the highlighted directory entry",
                                                     "   C(o)py    Duplicates the current entry to the next",
                                                     "   M(a)nual  Dial a manually entered number",
                                                     "   (R)emove  Delete the highlighted entry",
                                                     "   (S)ort    Sort directory by name, calls or time",
                                                     "   (P)rint   Print out the directory on paper",
                                                     "   (N)ew     Append a blank entry to directory",
                                                     "   (L)oad    Load a new directory from disk",
                                                     "   (Z)ero    Clears times and calls from entry",
                                                     "   (T)ag     Toggle the current entry for queued dialling",
                                                     "   (U)nTag   Clears all tags",
                                                     "   (M)ove    Move an entry from one position to another",
                                                     "   (B)BS     Import a BBS list (*.LST) into the directory",
                                                     "   E(x)port  Write the directory as a BBS list file",
                                                     "   ALT-D     Shell to " + context_.shellName + " temporarily",
                                                     "   ALT-V     View the scroll back buffer",
                                                     "   ALT-Y     Edit the file list",
                                                     "   ALT-0     Toggle script overwrite mode",
                                                     ""});
  }

  DirectoryContext& context_;
  Ui& ui_;
  ScreenBuffer& screen_;
  DirectoryList& list_;
  TagSet& tags_;
  int highlight_ = 1, top_ = 1;
  bool moveMode_ = false;
  int moveSource_ = 0;
};

}  // namespace

void ShowListImport(Ui& ui, std::string_view title, const std::vector<std::string>& lines) {
  constexpr int kColumn = 2, kRow = 3, kWidth = 74, kRows = 18;
  PickListSpec spec;
  spec.column = kColumn;
  spec.row = kRow;
  spec.width = kWidth;
  spec.rows = kRows;
  spec.title = " " + std::string(title) + " - ESC TO CONTINUE ";
  for (const std::string& line : lines) spec.items.push_back(line.substr(0, kWidth));
  RunPickList(ui, spec, 0);
}

std::string CleanDirectoryName(std::string_view typed) {
  constexpr std::string_view kKept = "()-@\\^_`{}~";
  std::string name;
  for (char c : typed) {
    bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alphanumeric || kKept.find(c) != std::string_view::npos) name += c;
  }
  return name.empty() ? "NONAME" : name;
}

void SortDirectory(DirectoryList& list, SortField field) {
  for (int last = list.count; last >= 2; --last)
    for (int slot = 1; slot < last; ++slot)
      if (OutOfOrder(list.Slot(slot), list.Slot(slot + 1), field)) std::swap(list.Slot(slot), list.Slot(slot + 1));
}

void RunDirectoryScreen(DirectoryContext& context) { DirectoryScreen(context).Run(); }

}  // namespace korvelt
