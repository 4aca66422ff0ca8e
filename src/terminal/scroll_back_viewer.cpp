// The scroll-back viewer's screen, keys, find and save prompt.
#include "terminal/scroll_back_viewer.h"

#include <algorithm>

#include "platform/key_codes.h"
#include "toolkit/field_box.h"

namespace korvelt {

namespace {

constexpr int kPageLines = 23;
constexpr int kFindSeconds = 3;
constexpr size_t kFindLength = 25;
constexpr size_t kSaveNameLength = 8;
constexpr uint8_t kLineAttribute = MakeAttribute(kYellow, kBlack);
constexpr uint8_t kFoundAttribute = MakeAttribute(kBlack, kLightGrey);
constexpr uint8_t kEmptyAttribute = MakeAttribute(kWhite, kBlack);

FieldBoxSpec PromptBox(std::string prompt, size_t length) {
  FieldBoxSpec spec{17, 12, 65, 14, "", "", length, false, true};
  spec.prompt = std::move(prompt);
  return spec;
}

std::optional<std::string> AskInPromptBox(Ui& ui, std::string prompt, size_t length) {
  std::optional<std::string> text = AskInFieldBox(ui, PromptBox(std::move(prompt), length));
  if (!text) return std::nullopt;
  std::string trimmed = TrimmedRight(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

class Viewer {
 public:
  explicit Viewer(const ScrollBackViewContext& context)
      : c_(context), buffer_(context.buffer), screen_(context.ui.Screen()) {
    view_ = buffer_.Screenful() ? buffer_.LastScreen() : buffer_.Oldest();
  }

  void Run() {
    ScreenBuffer::Saved saved = screen_.Save();
    buffer_.viewerActive = true;
    screen_.SetWindow(Window{1, 1, ScreenBuffer::kColumns, 24});
    screen_.SetCursorShape(CursorShape::kHidden);
    screen_.ClearRow(ScreenBuffer::kRows, c_.settings.colours.Bar());
    screen_.WriteText(1, ScreenBuffer::kRows, kScrollBackStatusText, c_.settings.colours.Bar());
    for (;;) {
      Draw();
      int key = c_.ui.Keys().ReadKey();
      if (key == keys::kEscape) break;
      Act(key);
    }
    screen_.Restore(saved);
    buffer_.viewerActive = false;
  }

 private:
  void Draw() {
    screen_.Fill(1, 1, ScreenBuffer::kColumns, 24, ' ', kWhiteOnBlack);
    if (buffer_.Empty()) {
      screen_.WriteCentred(12, "The scroll back buffer is empty", kEmptyAttribute);
      return;
    }
    int rows = buffer_.Screenful() ? ScrollBackBuffer::kScreenRows : buffer_.Count();
    int node = view_;
    for (int row = 1; row <= rows; ++row) {
      std::string text = buffer_.TrimmedText(node);
      text.resize(ScrollBackBuffer::kLineWidth, ' ');
      screen_.WriteText(1, row, text, found_ && row == 1 ? kFoundAttribute : kLineAttribute);
      node = buffer_.Next(node);
      if (node == buffer_.Write()) break;
    }
    found_ = false;
  }

  void Act(int key) {
    if (buffer_.Screenful() && Move(key)) return;
    int upper = keys::UpperCased(key);
    if (upper == 'S' && !buffer_.Empty()) {
      ScrollBackSave(c_.ui, buffer_, c_.settings.programPath, c_.report, false);
    } else if (upper == 'F' && !buffer_.Empty()) {
      Find();
    } else if (key == keys::kF1 && !c_.ui.HelpShowing() && !c_.inTerminalMode) {
      c_.ui.ShowHelpPage("VIEWING THE SCROLL BACK BUFFER", ScrollBackHelpPage());
    }
  }

  bool Move(int key) {
    switch (key) {
      case keys::kHome: view_ = buffer_.Oldest(); return true;
      case keys::kUp: Back(1); return true;
      case keys::kPgUp: Back(kPageLines); return true;
      case keys::kEnd: view_ = buffer_.LastScreen(); return true;
      case keys::kDown: On(1); return true;
      case keys::kPgDn: On(kPageLines); return true;
      default: return false;
    }
  }

  void Back(int lines) {
    for (int i = 0; i < lines && view_ != buffer_.Oldest(); ++i) view_ = buffer_.Previous(view_);
  }
  void On(int lines) {
    for (int i = 0; i < lines && view_ != buffer_.LastScreen(); ++i) view_ = buffer_.Next(view_);
  }

  void Find() {
    std::optional<std::string> text = AskInPromptBox(c_.ui, "Enter search string : ", kFindLength);
    if (!text) return;
    std::optional<int> node = FindInScrollBack(buffer_, view_, *text);
    if (node) {
      view_ = *node;
      found_ = true;
      return;
    }
    const Colours& colours = c_.settings.colours;
    c_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, " " + *text + " NOT FOUND! ",
                           kFindSeconds);
  }

  const ScrollBackViewContext& c_;
  ScrollBackBuffer& buffer_;
  ScreenBuffer& screen_;
  int view_ = 0;
  bool found_ = false;
};

}  // namespace

std::vector<std::string> ScrollBackHelpPage() {
  return {"",
          " Use the arrow keys to move through the scroll back buffer. ",
          "",
          " Pressing 'S' will save the buffer out to disk. A small ",
          " box will appear inviting you to fill in a file name. ",
          "",
          " Enter the file name (without an extension) and the buffer ",
          " will be saved out as plain text. ",
          "",
          " Pressing 'F' will let you find text within the buffer.",
          ""};
}

void ScrollBackView(const ScrollBackViewContext& context) { Viewer(context).Run(); }

std::optional<int> FindInScrollBack(const ScrollBackBuffer& buffer, int from, std::string_view text) {
  if (buffer.Empty() || text.empty()) return std::nullopt;
  std::string wanted = UpperCased(text);
  for (int node = buffer.Next(from); node != buffer.Write() && node != buffer.Oldest(); node = buffer.Next(node)) {
    if (UpperCased(buffer.TrimmedText(node)).find(wanted) != std::string::npos) return node;
  }
  return std::nullopt;
}

std::optional<std::string> AskSaveName(Ui& ui, const std::string& directory, std::string_view extension) {
  std::optional<std::string> typed = AskInPromptBox(ui, "Enter file name : ", kSaveNameLength);
  if (!typed) return std::nullopt;
  // One spelling for a name however it was typed, the one the saved message shows.
  return directory + UpperCased(FilteredSaveName(*typed)) + std::string(extension);
}

void ScrollBackSave(Ui& ui, const ScrollBackBuffer& buffer, const std::string& programPath, const ErrorReporter& report,
                    bool automatic) {
  std::optional<std::string> path;
  if (automatic) {
    if (buffer.Empty()) return;
    path = programPath + std::string(kAutoBufferFile);
  } else {
    path = AskSaveName(ui, programPath, ".BUF");
  }
  if (path) SaveScrollBack(buffer, *path, ui.GetPlatform().GetClock(), report);
}

}  // namespace korvelt
