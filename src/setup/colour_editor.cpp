// The colour editor: the item list, the palette, the box styles and the example panel drawn
// with the working colours.
#include "setup/colour_editor.h"

#include <array>

#include "platform/key_codes.h"
#include "setup/configuration_menu.h"
#include "toolkit/box.h"
#include "toolkit/pick_list.h"

namespace korvelt {

namespace {

constexpr int kItems = 19;
constexpr int kBoxStyleItem = 18;  // S
constexpr int kPaletteColours = 16;
constexpr int kBoxStyles = 4;
constexpr int kPanelLeft = 3, kPanelRight = 41;
constexpr uint8_t kListHeading = MakeAttribute(kWhite, kBlue);
constexpr uint8_t kChooserBox = MakeAttribute(kWhite, kBlack);

// The field each item sets, as an index into the colours' file order.
constexpr std::array<size_t, kItems> kItemByte = {1, 0, 4, 5, 6, 7, 8, 10, 11, 9, 2, 3, 12, 13, 14, 15, 17, 18, 16};

const char* const kItemTexts[kItems] = {
    "A - Main Menu Foreground",        "B - Main Menu Background",         "C - Main Menu Border",
    "D - Main Menu Emphasised",        "E - Hot Key Menu Initial",         "F - Hot Key Menu Text",
    "G - Field Prompt Text",           "H - Field Input Foreground",       "I - Field Input Background",
    "J - Main Menu Header Message",    "K - Bar/Error Message Foreground", "L - Bar/Error Message Background",
    "M - Advisory Message Foreground", "N - Advisory Message Background",  "O - Help Screen Foreground",
    "P - Help Screen Background",      "Q - Directory Border Foreground",  "R - Directory Border Background",
    "S - Style of Menu Borders"};

const char* const kPaletteNames[kPaletteColours] = {
    "<Black>",   "Blue",        "Green",        "Cyan",        "Red",        "Magenta",        "Brown",  "Light Grey",
    "Dark Grey", "Bright Blue", "Bright Green", "Bright Cyan", "Bright Red", "Bright Magenta", "Yellow", "White"};

const std::vector<std::string> kColourHelp = {
    "From the right hand menu, select the region", "whose colour is to be changed by pressing any",
    "key from A through to R. Then select the",    "required colour from the illustrated menu",
    "that appears. The example illustrations on",  "the left of the screen will reflect the",
    "colours you have selected so far.",           "Pressing F2 from the main menu will restore",
    "the colours to the position they were in",    "prior to any changes being made.",
    "Pressing F3 from the main menu will set the", "colours to the colour defaults.",
    "Pressing F4 from the main menu will set the", "the colours to the monochrome defaults.",
    "The F10 key will allow you to save your",     "selection, ESC will quit without saving."};

constexpr const char* kStatusKeys = "ESC Abort : F1 Help : F2 Restore : F3 Colour : F4 Mono : F10 Accept";

// The letter A..(A + count - 1) of a key, either case, as 0-based; -1 for any other key.
int LetterIndex(int key, int count) {
  int upper = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
  return upper >= 'A' && upper < 'A' + count ? upper - 'A' : -1;
}

class ExamplePanel {
 public:
  ExamplePanel(ScreenBuffer& screen, const Colours& working) : screen_(screen), c_(working) {}

  void Draw() {
    DrawMenu();
    DrawHelp();
    DrawDirectory();
    Centred(22, " This is an advisory message ", c_.Advisory());
    Centred(23, " This is an error message ", c_.Bar());
  }

 private:
  uint8_t On(uint8_t foreground, uint8_t background) const { return MakeAttribute(foreground, background); }

  void Centred(int row, std::string_view text, uint8_t attribute) {
    int width = kPanelRight - kPanelLeft + 1;
    screen_.WriteText(kPanelLeft + (width - static_cast<int>(text.size())) / 2, row, text, attribute);
  }

  void TitledBox(int top, int bottom, std::string_view title, uint8_t attribute) {
    DrawFilledBox(screen_, kPanelLeft, top, kPanelRight, bottom, attribute, c_.boxStyle);
    screen_.WriteText(5, top, title, attribute);
  }

  void DrawMenu() {
    TitledBox(1, 10, "This is a menu", c_.Border());
    screen_.Fill(kPanelLeft + 1, 2, kPanelRight - 1, 9, ' ', c_.Menu());
    Centred(2, "This is the header colour", On(c_.menuHeader, c_.menuBackground));
    Centred(3, "F1   This is an unselected choice", c_.Menu());
    Centred(4, "F2   This is a selected choice   ", c_.Bar());
    Centred(5, "F3   This is an unselected choice", c_.Menu());
    Centred(6, "F4   This is an unselected choice", c_.Menu());
    Centred(7, "This is emphasised text", On(c_.menuEmphasised, c_.menuBackground));
    screen_.WriteText(16, 8, " ot  eys  enu", On(c_.hotKeyText, c_.menuBackground));
    for (int column : {16, 20, 25})
      screen_.Put(column, 8, column == 16 ? 'H' : (column == 20 ? 'K' : 'M'), On(c_.hotKeyInitial, c_.menuBackground));
    screen_.WriteText(6, 9, "Field Prompt", c_.Prompt());
    screen_.WriteText(19, 9, "Field Input" + std::string(9, static_cast<char>(250)), c_.Input());
  }

  void DrawHelp() {
    TitledBox(11, 15, "This is a help screen", c_.Help());
    Centred(12, "This is the help screen text", c_.Help());
    Centred(13, "This is a help screen message", On(c_.fieldPrompt, c_.helpBackground));
    Centred(14, "This is a help screen instruction", On(c_.menuHeader, c_.helpBackground));
  }

  void DrawDirectory() {
    TitledBox(16, 21, "This is a directory", On(c_.directoryBorderForeground, c_.directoryBorderBackground));
    Centred(17, "SCRIPTS      <DIR> 20:8:91 12:48p", On(c_.menuHeader, kBlack));
    Centred(18, "  KORVELT.EXE  73546 20:9:91  5:23a  ", c_.Bar());
    Centred(19, "KORVELT.CFG   1358 23:9:91  9:14p", On(c_.barForeground, kBlack));
    Centred(20, "KORVELT.SNP  13776 24:9:91  2:34a", On(c_.barForeground, kBlack));
  }

  ScreenBuffer& screen_;
  const Colours& c_;
};

class ColourEditor {
 public:
  explicit ColourEditor(ConfigurationContext& context)
      : context_(context), ui_(context.ui), screen_(context.ui.Screen()), working_(context.settings.colours) {}

  void Run() {
    screen_.Clear();
    bool accepted = false;
    for (bool done = false; !done;) {
      ExamplePanel(screen_, working_).Draw();
      done = HandleListKey(accepted);
    }
    if (accepted) context_.settings.colours = AcceptedColours(context_.settings.colours, working_);
    ui_.ClearStatusLine();
    screen_.Clear();
  }

 private:
  // One key of the item list; true when the editor is done.
  bool HandleListKey(bool& accepted) {
    ui_.StatusMessage(kStatusKeys);
    screen_.WriteText(43, 1, "         SELECT ITEM TO ALTER         ", kListHeading);
    PickListSpec spec;
    spec.column = 43;
    spec.row = 2;
    spec.width = 32;
    spec.rows = kItems;
    spec.items.assign(std::begin(kItemTexts), std::end(kItemTexts));
    spec.extraExitKeys = {keys::F(1), keys::F(2), keys::F(3), keys::F(4), keys::F(10)};
    PickListResult picked = RunPickList(ui_, spec, highlight_);
    if (picked.index >= 0) highlight_ = picked.index;
    switch (picked.lastKey) {
      case keys::kEnter:
      case keys::kMouseLeftButton:
        if (highlight_ == kBoxStyleItem) {
          ChooseBoxStyle();
        } else {
          ChooseColour(highlight_);
        }
        return false;
      case keys::F(1): ui_.ShowHelpPage("SETTING THE COLOUR SCHEMES", kColourHelp); return false;
      case keys::F(2): working_ = context_.settings.colours; return false;
      case keys::F(3): working_ = ColourScheme(); return false;
      case keys::F(4): working_ = MonochromeScheme(working_.boxStyle); return false;
      case keys::F(10): accepted = true; return true;
      default: return AskToAccept(accepted);
    }
  }

  bool AskToAccept(bool& accepted) {
    ui_.StatusMessage(" Accept this colour configuration? (Y/N) ");
    int key = ui_.ReadKey();
    if (key == keys::kEnter || key == 'Y' || key == 'y') {
      accepted = true;
      return true;
    }
    return key == 'N' || key == 'n';
  }

  void SetItem(int item, uint8_t value) {
    auto bytes = working_.ToBytes();
    bytes[kItemByte[static_cast<size_t>(item)]] = value;
    working_ = Colours::FromBytes(bytes);
  }

  // The item's text without its letter and dash.
  static std::string ItemName(int item) { return std::string(kItemTexts[item]).substr(4); }

  int ReadLetter(int count) {
    for (;;) {
      int key = ui_.ReadKey();
      if (key == keys::kEscape) return -1;
      int letter = LetterIndex(key, count);
      if (letter >= 0) return letter;
    }
  }

  void ChooseColour(int item) {
    ScreenBuffer::Saved under = screen_.Save();
    DrawFilledBox(screen_, 50, 3, 73, 22, kChooserBox, working_.boxStyle);
    screen_.WriteText(62 - 17 / 2, 4, "SELECT NEW COLOUR", kChooserBox);
    ui_.StatusMessage(" Select which colour you want for " + ItemName(item) + " ");
    for (int colour = 0; colour < kPaletteColours; ++colour) {
      std::string entry = std::string("(") + static_cast<char>('A' + colour) + ") - " + kPaletteNames[colour];
      screen_.WriteText(52, 6 + colour, entry, MakeAttribute(colour == kBlack ? kWhite : colour, kBlack));
    }
    int chosen = ReadLetter(kPaletteColours);
    if (chosen >= 0) SetItem(item, static_cast<uint8_t>(chosen));
    ui_.ClearStatusLine();
    screen_.Restore(under);
  }

  void ChooseBoxStyle() {
    ScreenBuffer::Saved under = screen_.Save();
    DrawFilledBox(screen_, 28, 4, 52, 21, kChooserBox, working_.boxStyle);
    DrawBoxTitle(screen_, 28, 4, 52, " CHOOSE BOX TYPE ", kChooserBox, working_.boxStyle);
    DrawBoxTitle(screen_, 28, 21, 52, " ESC ABORTS ", kChooserBox, working_.boxStyle);
    struct Sample {
      int left, top;
      char letter;
    };
    constexpr Sample kSamples[kBoxStyles] = {{30, 6, 'A'}, {42, 6, 'B'}, {30, 14, 'C'}, {42, 14, 'D'}};
    for (int style = 1; style <= kBoxStyles; ++style) {
      const Sample& sample = kSamples[style - 1];
      DrawFilledBox(screen_, sample.left, sample.top, sample.left + 8, sample.top + 5, working_.Border(), style);
      screen_.Put(sample.left + 4, sample.top == 6 ? 9 : 16, static_cast<uint8_t>(sample.letter), working_.Menu());
    }
    int chosen = ReadLetter(kBoxStyles);
    if (chosen >= 0) working_.boxStyle = static_cast<uint8_t>(chosen + 1);
    screen_.Restore(under);
  }

  ConfigurationContext& context_;
  Ui& ui_;
  ScreenBuffer& screen_;
  Colours working_;
  int highlight_ = 0;
};

}  // namespace

Colours ColourScheme() { return Colours{}; }

Colours MonochromeScheme(uint8_t boxStyle) {
  return Colours::FromBytes({0, 7, 15, 7, 15, 15, 15, 7, 15, 15, 0, 7, 0, 7, 15, 0, boxStyle, 0, 7});
}

Colours AcceptedColours(const Colours& inForce, const Colours& working) {
  Colours accepted = working;
  if (working.fieldPrompt == kBlack) accepted.fieldPrompt = inForce.fieldPrompt;
  if (working.menuHeader == kBlack) accepted.menuHeader = inForce.menuHeader;
  return accepted;
}

void EditColours(ConfigurationContext& context) { ColourEditor(context).Run(); }

}  // namespace korvelt
