// Draws a known screen on the real console and shows the code of every key pressed;
// 'x' runs a child program with the terminal handed over, 'i' switches iCE colours,
// 'q' ends it. Used by the
// end-to-end console test.
#include <cstdio>
#include <string>

#include "platform/key_codes.h"
#include "platform/real_platform.h"

namespace korvelt {
namespace {

constexpr uint8_t kTitle = MakeAttribute(kYellow, kBlue);
constexpr uint8_t kBoxColour = MakeAttribute(kBrightCyan, kBlack);
constexpr uint8_t kText = MakeAttribute(kLightGrey, kBlack);

void DrawBox(ScreenBuffer& screen, int left, int top, int right, int bottom) {
  for (int column = left + 1; column < right; ++column) {
    screen.Put(column, top, 0xCD, kBoxColour);
    screen.Put(column, bottom, 0xCD, kBoxColour);
  }
  for (int row = top + 1; row < bottom; ++row) {
    screen.Put(left, row, 0xBA, kBoxColour);
    screen.Put(right, row, 0xBA, kBoxColour);
  }
  screen.Put(left, top, 0xC9, kBoxColour);
  screen.Put(right, top, 0xBB, kBoxColour);
  screen.Put(left, bottom, 0xC8, kBoxColour);
  screen.Put(right, bottom, 0xBC, kBoxColour);
}

void DrawKnownScreen(ScreenBuffer& screen, const std::string& osName) {
  screen.Clear();
  screen.Fill(1, 1, 80, 1, ' ', kTitle);
  screen.WriteCentred(1, "KORVELT console check", kTitle);
  DrawBox(screen, 5, 3, 75, 8);
  screen.WriteText(8, 4, "Glyphs: \x01 \x0E \x10 \x1E \xB0\xB1\xB2\xDB \xDA\xC4\xBF \x9C \xE1 \xFB", kText);
  for (int colour = 0; colour < 16; ++colour)
    screen.Put(8 + colour * 2, 6, '#', MakeAttribute(colour, colour == 0 ? kLightGrey : kBlack));
  screen.WriteText(42, 6, "Blink", MakeAttribute(kBrightRed, kBlack, true));
  screen.WriteText(50, 6, osName, kText);
  screen.WriteText(3, 10, "Press keys; x runs a child, q ends.", kText);
}

// A child that shows the terminal modes it was given and waits for a line.
int RunChild(Platform& platform) {
  ScreenBuffer& screen = platform.Screen();
  ScreenBuffer::Saved saved = screen.Save();
  screen.Clear();
  screen.WriteText(1, 1, "  Child program below  ", MakeAttribute(kWhite, kRed));
  screen.SetCursor(1, 3);
  ChildRunner::Result result = platform.Children().Run(
      {"sh", "-c",
       "stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo; echo child-done; read line"});
  screen.Restore(saved);
  return result.started ? result.exitCode : -1;
}

std::string MouseText(const MouseEvent& event) {
  static constexpr const char* kKinds[] = {"left", "right", "release", "move"};
  return std::string("Mouse ") + kKinds[static_cast<int>(event.kind)] + " " + std::to_string(event.column) + "," +
         std::to_string(event.row);
}

int Run() {
  RealPlatform platform;
  ScreenBuffer& screen = platform.Screen();
  DrawKnownScreen(screen, platform.OsName());
  std::string history;
  for (;;) {
    Wake wake = platform.Events().WaitForEvent(-1);
    if (wake == Wake::kSignal) return 2;
    while (auto mouse = platform.Keys().ReadMouse()) {
      screen.ClearRow(14);
      screen.WriteText(3, 14, MouseText(*mouse), kText);
    }
    for (int key = platform.Keys().ReadKey(); key > 0; key = platform.Keys().ReadKey()) {
      if (key == 'q') return 0;
      if (key == 'i') {
        screen.SetIceColours(!screen.IceColours());
        continue;
      }
      if (key == 'x') {
        int code = RunChild(platform);
        screen.ClearRow(15);
        screen.WriteText(3, 15, "Child ended " + std::to_string(code), kText);
        continue;
      }
      history = std::to_string(key).append(" ").append(history);
      if (history.size() > 70) history.resize(70);
      screen.ClearRow(12);
      screen.WriteText(3, 12, "Keys: " + history, kText);
      screen.SetCursor(3, 16);
    }
  }
}

}  // namespace
}  // namespace korvelt

int main() { return korvelt::Run(); }
