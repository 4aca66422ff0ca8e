// The macro editor of the main menu and the summary of macros shown in terminal mode.
#include "automation/macro_editor.h"

#include <vector>

#include "platform/key_codes.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"

namespace korvelt {
namespace {

constexpr int kLeft = 1, kTop = 3, kRight = 78, kBottom = 24;
constexpr int kLabelColumn = 3, kFieldColumn = 12, kFieldWidth = 65;

// Lines beginning with '=' are shown in the help page's highlight colour.
const std::vector<std::string> kEditingHelp = {
    "Enter the text you wish associated with the labelled keystrokes.",
    "Whenever the particular keystroke is entered whilst you are",
    "connected to a remote system, in a menu, within terminal mode",
    "or in a dialling directory, the characters you entered against",
    "that particular keystroke will be used instead of keyboard",
    "input. When a macro is sent, the following variables will be",
    "recognised and interpreted;",
    "",
    "=   *NAME will be replaced by your full name.",
    "=   *FIRST will be replaced by your first name. ",
    "=   *LAST will be replaced by your surname.",
    "=   *PASSWORD will be replaced by the password for the dialling",
    "=             directory entry, if specified.",
    "=   '#' will be replaced by a carriage return.",
    "=   '~' will cause the macro to pause at that point for half a",
    "=             second. This may be useful for entering multiple",
    "=             commands from within terminal mode.",
    "=   ^ followed by a further character can be used to represent",
    "=     a control character. (eg ^J = Linefeed)",
    "=   All [KEY]s will be expanded - see the manual for information",
    "",
    "Once you are happy with your macros, press F10 to save them to",
    "disk or press ESC to quit without saving them.",
};

void DrawEditorWindow(Ui& ui) {
  const Colours& colours = ui.GetColours();
  ScreenBuffer& screen = ui.Screen();
  ui.TitleLine();
  DrawFilledBox(screen, kLeft, kTop, kRight, kBottom, colours.Border(), colours.boxStyle);
  DrawBoxTitle(screen, kLeft, kTop, kRight, " MACRO STRINGS ", colours.Border(), colours.boxStyle);
  DrawBoxTitle(screen, kLeft, kBottom, kRight,
               " # = RETURN CHAR, ~ = HALF SEC PAUSE, F1 HELP, F10 ACCEPTS, ESC ABORTS ", colours.Border(),
               colours.boxStyle);
  for (int number = 1; number <= MacroSet::kCount; ++number)
    screen.WriteText(kLabelColumn, kTop + number, MacroLabel(number), colours.Prompt());
}

Form MacroForm(Ui& ui) {
  Form form;
  for (int number = 1; number <= MacroSet::kCount; ++number) {
    FieldSpec field;
    field.column = kFieldColumn;
    field.row = kTop + number;
    field.width = kFieldWidth;
    field.maxLength = MacroSet::kMaxLength;
    form.fields.push_back(field);
  }
  form.onHelp = [&ui] { ui.ShowHelpPage("EDITING MACROS", kEditingHelp); };
  return form;
}

enum class Leave : uint8_t { kSave, kDiscard, kKeepEditing };

// Y, ENTER or the left button save; ESC goes back to editing; any other key discards.
Leave AskToSave(Ui& ui) {
  ui.StatusMessage(" Do you want to save these macros? (Y/N) ");
  int key = ui.ReadKey();
  ui.ClearStatusLine();
  if (key == 'Y' || key == 'y' || key == keys::kEnter || key == keys::kMouseLeftButton) return Leave::kSave;
  return key == keys::kEscape ? Leave::kKeepEditing : Leave::kDiscard;
}

}  // namespace

bool EditMacros(Ui& ui, MacroSet& macros, const std::string& programPath, const ErrorReporter& report) {
  ScreenBuffer::Saved before = ui.Screen().Save();
  DrawEditorWindow(ui);
  Form form = MacroForm(ui);
  std::vector<std::string> texts;
  for (int number = 1; number <= MacroSet::kCount; ++number) texts.push_back(macros.Get(number));
  size_t current = 0;
  Leave leave = Leave::kKeepEditing;
  while (leave == Leave::kKeepEditing)
    leave = RunForm(ui, form, texts, current) == FormExit::kAccept ? Leave::kSave : AskToSave(ui);
  ui.Screen().Restore(before);
  if (leave == Leave::kDiscard) return false;
  for (int number = 1; number <= MacroSet::kCount; ++number) macros.Set(number, texts[static_cast<size_t>(number - 1)]);
  SaveMacros(programPath, macros, report);
  return true;
}

void ShowMacroSummary(Ui& ui, const MacroSet& macros) {
  std::vector<std::string> lines;
  for (int number = 1; number <= MacroSet::kCount; ++number) {
    std::string label = MacroLabel(number);
    label.resize(8, ' ');
    const std::string& text = macros.Get(number);
    lines.push_back(text.empty() ? "=" + label + "   is not assigned." : label + "   " + text.substr(0, 50));
  }
  ui.ShowHelpPage("SUMMARY OF MACROS AVAILABLE", lines);
}

}  // namespace korvelt
