// The directory defaults form: the settings a new dialling directory entry starts with.
#include <algorithm>
#include <iterator>

#include "core/line_texts.h"
#include "platform/key_codes.h"
#include "platform/text.h"
#include "setup/configuration_menu.h"
#include "toolkit/box.h"
#include "toolkit/input_widgets.h"
#include "toolkit/pick_list.h"

namespace korvelt {

namespace {

enum Item {
  kBaud,
  kParity,
  kDataBits,
  kStopBits,
  kHandshake,
  kPrefix,
  kTerminal,
  kProtocol,
  kDialTime,
  kLocalEcho,
  kLineFeeds,
  kDestructiveBs,
  kIemsi,
  kItems
};

constexpr int kFirstRow = 7, kLabelColumn = 24, kValueColumn = 41, kBarLeft = 22, kBarRight = 58;
constexpr uint16_t kSpeeds[] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 19200, 38400, 57600};
constexpr char kParities[] = {'S', 'O', 'M', 'E', 'N'};
constexpr int kIemsiPackets = 10;
constexpr size_t kProtocolNameWidth = 15, kIemsiNameWidth = 20;

const char* const kLabels[kItems] = {"BAUD",       "PARITY",   "DATA BITS", "STOP BITS", "HANDSHAKING",
                                     "PREFIX",     "TERMINAL", "PROTOCOL",  "DIAL TIME", "LOCAL ECHO",
                                     "LINE FEEDS", "DEST BS",  "IEMSI"};

template <typename T, size_t N>
int IndexIn(const T (&table)[N], T value) {
  const T* found = std::find(std::begin(table), std::end(table), value);
  return found == std::end(table) ? 0 : static_cast<int>(found - std::begin(table));
}

std::string HandshakeText(uint8_t handshake) {
  constexpr const char* kNames[] = {"NONE    ", "XON/XOFF", "RTS/CTS "};
  return handshake < std::size(kNames) ? kNames[handshake] : "        ";
}

std::string TerminalText(uint8_t terminal) {
  constexpr const char* kNames[] = {"TELETYPE", "ANSI    ", "AVATAR  ", "VT52    "};
  return terminal < std::size(kNames) ? kNames[terminal] : "        ";
}

const char* YesNo(bool flag) { return flag ? "YES" : "NO "; }

bool Accepted(int key) { return key == keys::kEnter || key == keys::kMouseLeftButton; }
bool Escaped(int key) { return key == keys::kEscape || key == keys::kMouseRightButton; }

class DirectoryDefaultsForm {
 public:
  explicit DirectoryDefaultsForm(ConfigurationContext& context)
      : context_(context), ui_(context.ui), screen_(context.ui.Screen()), work_(context.settings) {}

  void Run() {
    DrawBox();
    int item = kBaud;
    for (;;) {
      DrawItems(item);
      int key = EditItem(item);
      if (Escaped(key)) {
        Answer answer = ui_.AskYesNo(" Accept these defaults? (Y/N) ");
        if (answer == Answer::kBack) continue;
        if (answer == Answer::kYes) context_.settings = work_;
        break;
      }
      if (key == keys::kUp) item = (item + kItems - 1) % kItems;
      if (key == keys::kDown || Accepted(key)) item = (item + 1) % kItems;
    }
    ui_.ClearStatusLine();
  }

 private:
  const Colours& colours() const { return context_.settings.colours; }

  void DrawBox() {
    ui_.TitleLine();
    uint8_t prompt = colours().Prompt();
    DrawFilledBox(screen_, 14, 5, 66, 21, prompt, colours().boxStyle);
    DrawBoxTitle(screen_, 14, 5, 66, " ENTER DEFAULT DIRECTORY SETTINGS ", prompt, colours().boxStyle);
    DrawBoxTitle(screen_, 14, 21, 66, " ESC TO QUIT ", prompt, colours().boxStyle);
  }

  std::string ProtocolText() const {
    std::string name = context_.protocolName ? context_.protocolName(work_.defaultProtocol) : "";
    return PaddedOrCut(name, kProtocolNameWidth);
  }

  std::string IemsiTitle(int packet) const {
    return context_.iemsiTitle && packet >= 1 && packet <= kIemsiPackets ? context_.iemsiTitle(packet) : "";
  }

  std::string IemsiText() const {
    std::string title = IemsiTitle(work_.defaultIemsiPacket);
    return PaddedOrCut(work_.defaultIemsiPacket == 0 || title.empty() ? "NONE" : title, kIemsiNameWidth);
  }

  std::string ValueText(int item) const {
    const Settings& w = work_;
    switch (item) {
      case kBaud: return PaddedOrCut(std::to_string(w.defaultBaud), 5);
      case kParity: return ParityText(w.defaultParity);
      case kDataBits: return w.defaultDataBits == 7 ? "7" : "8";
      case kStopBits: return w.defaultStopBits == 2 ? "2" : "1";
      case kHandshake: return HandshakeText(w.defaultHandshake);
      case kPrefix: return PaddedOrCut(std::to_string(w.defaultPrefix), 3);
      case kTerminal: return TerminalText(w.defaultTerminal);
      case kProtocol: return ProtocolText();
      case kDialTime: return PaddedOrCut(std::to_string(w.defaultDialTime), 3);
      case kLocalEcho: return YesNo(w.defaultLocalEcho);
      case kLineFeeds: return YesNo(w.defaultLineFeeds);
      case kDestructiveBs: return YesNo(w.defaultDestructiveBs);
      default: return IemsiText();
    }
  }

  void DrawItems(int current) {
    for (int item = 0; item < kItems; ++item) {
      int row = kFirstRow + item;
      uint8_t attribute = item == current ? colours().Input() : colours().Prompt();
      screen_.Fill(kBarLeft, row, kBarRight, row, ' ', attribute);
      screen_.WriteText(kLabelColumn, row, kLabels[item], attribute);
      screen_.WriteText(kValueColumn, row, ValueText(item), attribute);
    }
  }

  PromptSpec Prompt(std::string text) {
    ui_.ClearStatusLine();
    return PromptSpec{3, ScreenBuffer::kRows, std::move(text), /*upDownLeave=*/true};
  }

  // A choice whose result is stored only when it is accepted with ENTER.
  template <typename Apply>
  int Choose(std::string prompt, std::string_view words, int start, Apply apply) {
    ChoiceResult choice = ReadChoice(ui_, Prompt(std::move(prompt)), words, start);
    if (Accepted(choice.lastKey)) apply(choice.index);
    return choice.lastKey;
  }

  int ChooseFlag(std::string prompt, bool& flag) {
    return Choose(std::move(prompt), "_NO_ _YES_", flag ? 1 : 0, [&](int i) { flag = i == 1; });
  }

  int EditItem(int item) {
    Settings& w = work_;
    int key = 0;
    switch (item) {
      case kBaud:
        key = Choose("Enter baud : ", "300 1200 2400 4800 7200 9600 12000 14400 19200 38400 57600",
                     IndexIn(kSpeeds, w.defaultBaud), [&](int i) { w.defaultBaud = kSpeeds[i]; });
        break;
      case kParity:
        key = Choose("Enter parity : ", "_Space_ _Odd_ _Mark_ _Even_ _None_", IndexIn(kParities, w.defaultParity),
                     [&](int i) { w.defaultParity = kParities[i]; });
        break;
      case kDataBits:
        key = Choose("Enter data bits : ", "_7_ _8_", w.defaultDataBits == 7 ? 0 : 1,
                     [&](int i) { w.defaultDataBits = static_cast<int16_t>(7 + i); });
        break;
      case kStopBits:
        key = Choose("Enter stop bits : ", "_1_ _2_", w.defaultStopBits == 2 ? 1 : 0,
                     [&](int i) { w.defaultStopBits = static_cast<int16_t>(1 + i); });
        break;
      case kHandshake:
        key = Choose("Enter handshaking : ", "_NONE_ _XON/XOFF_ _RTS/CTS_", std::min<int>(w.defaultHandshake, 2),
                     [&](int i) { w.defaultHandshake = static_cast<uint8_t>(i); });
        break;
      case kPrefix:
        key = Choose("Enter Prefix Number : ", "_1_ _2_ _3_ _4_ _5_", std::clamp<int>(w.defaultPrefix - 1, 0, 4),
                     [&](int i) { w.defaultPrefix = static_cast<uint8_t>(i + 1); });
        break;
      case kTerminal:
        key = Choose("Enter Terminal type : ", "_TELETYPE_ _ANSI_ _AVATAR_ _VT52_", std::min<int>(w.defaultTerminal, 3),
                     [&](int i) { w.defaultTerminal = static_cast<uint8_t>(i); });
        break;
      case kProtocol:
        key = Choose("Change Protocol? : ", "_NO_ _YES_", 0, [&](int i) {
          if (i == 1) ChooseProtocol();
        });
        break;
      case kDialTime: {
        NumberResult number = ReadNumber(ui_, Prompt("Enter dial time : "), 3, 0, 255, w.defaultDialTime);
        if (Accepted(number.lastKey)) w.defaultDialTime = static_cast<uint8_t>(number.value);
        key = number.lastKey;
        break;
      }
      case kLocalEcho: key = ChooseFlag("Local echo? : ", w.defaultLocalEcho); break;
      case kLineFeeds: key = ChooseFlag("Add Line Feeds? : ", w.defaultLineFeeds); break;
      case kDestructiveBs: key = ChooseFlag("Destructive Backspace? : ", w.defaultDestructiveBs); break;
      default:
        key = Choose("Change IEMSI No? : ", "_NO_ _YES_", 0, [&](int i) {
          if (i == 1) ChooseIemsi();
        });
        break;
    }
    ui_.ClearStatusLine();
    return key;
  }

  void ChooseProtocol() {
    if (!context_.chooseProtocol) return;
    int current = work_.defaultProtocol >= 'A' ? work_.defaultProtocol - 'A' + 1 : 0;
    int slot = context_.chooseProtocol(current);
    if (slot > 0) work_.defaultProtocol = static_cast<char>('A' + slot - 1);
  }

  void ChooseIemsi() {
    PickListSpec spec;
    spec.column = kValueColumn;
    spec.row = 8;
    spec.width = static_cast<int>(kIemsiNameWidth);
    spec.rows = kIemsiPackets + 1;
    spec.items.push_back("NONE");
    for (int packet = 1; packet <= kIemsiPackets; ++packet) {
      std::string title = IemsiTitle(packet);
      spec.items.push_back(title.empty() ? "UNDEFINED" : title);
    }
    PickListResult picked = RunPickList(ui_, spec, std::min<int>(work_.defaultIemsiPacket, kIemsiPackets));
    if (picked.index >= 0 && spec.items[static_cast<size_t>(picked.index)] != "UNDEFINED")
      work_.defaultIemsiPacket = static_cast<uint8_t>(picked.index);
  }

  ConfigurationContext& context_;
  Ui& ui_;
  ScreenBuffer& screen_;
  Settings work_;
};

}  // namespace

void EditDirectoryDefaults(ConfigurationContext& context) { DirectoryDefaultsForm(context).Run(); }

}  // namespace korvelt
