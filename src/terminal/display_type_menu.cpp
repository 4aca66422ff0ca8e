// ChooseDisplayType: the ALT-M question that switches the display emulation.
#include "terminal/display_type_menu.h"

namespace korvelt {

namespace {
constexpr int kQuestionRow = 13;
}

std::string_view DisplayTypeQuestion(Emulation current) {
  switch (current) {
    case Emulation::kTeletype: return " DISPLAY - (A)NSI, A(V)ATAR, OR VT(5)2? ";
    case Emulation::kAnsi: return " DISPLAY - (T)ELETYPE, A(V)ATAR OR VT(5)2? ";
    case Emulation::kAvatar: return " DISPLAY - (T)ELETYPE, (A)NSI, OR VT(5)2? ";
    case Emulation::kVt52: return " DISPLAY - (T)ELETYPE, (A)NSI, OR A(V)ATAR? ";
  }
  return {};
}

std::optional<Emulation> DisplayTypeForKey(int key) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (int value = 0; value < kEmulationCount; ++value) {
    Emulation emulation = static_cast<Emulation>(value);
    if (key == InfoOf(emulation).menuKey) return emulation;
  }
  return std::nullopt;
}

std::optional<Emulation> ChooseDisplayType(Ui& ui, Emulation current) {
  std::string_view question = DisplayTypeQuestion(current);
  int width = static_cast<int>(question.size()) + 2;
  int left = (ScreenBuffer::kColumns - width) / 2 + 1;
  const Colours& colours = ui.GetColours();
  int key = ui.OneKeyBox(left, kQuestionRow - 1, question, colours.Bar(), colours.boxStyle);
  return DisplayTypeForKey(key);
}

}  // namespace korvelt
