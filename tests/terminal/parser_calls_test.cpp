// The parsers' syntax on its own: the display operations each sequence calls, recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulation.h"

namespace korvelt {
namespace {

using namespace std::string_literals;

class RecordingDisplay : public Display {
 public:
  std::vector<std::string> calls;

  void WriteToScreen(uint8_t byte) override { Add("Write " + std::to_string(byte)); }
  void WriteGlyphs(std::string_view glyphs) override { Add("Glyphs " + std::string(glyphs)); }
  void Bell() override { Add("Bell"); }
  void CursorUp(int rows) override { Add("Up " + std::to_string(rows)); }
  void CursorDown(int rows) override { Add("Down " + std::to_string(rows)); }
  void CursorRight(int columns) override { Add("Right " + std::to_string(columns)); }
  void CursorLeft(int columns) override { Add("Left " + std::to_string(columns)); }
  void CursorTo(int column, int row) override { Add("To " + std::to_string(column) + "," + std::to_string(row)); }
  void SaveCursor() override { Add("Save"); }
  void RestoreCursor() override { Add("Restore"); }
  void ReportCursor() override { Add("Report"); }
  void ClearWindow() override { Add("ClearWindow"); }
  void EraseToEndOfRow() override { Add("EraseRow"); }
  void EraseToEndOfWindow() override { Add("EraseWindow"); }
  void SelectGraphics(int code) override { Add("Graphics " + std::to_string(code)); }
  void ResetGraphicsFlags() override { Add("ResetGraphics"); }
  void SetAttribute(uint8_t attribute) override { Add("Attribute " + std::to_string(attribute)); }
  void SetBlinkBit() override { Add("Blink"); }
  void SetIceColours(bool on) override { Add(on ? "Ice on" : "Ice off"); }
  void InsertBlank() override { Add("Insert"); }
  void DeleteCharacter() override { Add("Delete"); }
  void ScrollAreaUp(const DisplayArea& a, int lines) override { Add("ScrollUp" + Area(a, lines)); }
  void ScrollAreaDown(const DisplayArea& a, int lines) override { Add("ScrollDown" + Area(a, lines)); }
  void FillFromCursor(uint8_t attribute, uint8_t character, int rows, int columns) override {
    Add("Fill " + std::to_string(attribute) + " " + std::to_string(character) + " " + std::to_string(rows) + "x" +
        std::to_string(columns));
  }
  void PrintCursorRow() override { Add("PrintRow"); }
  void PrintScreen() override { Add("PrintScreen"); }
  void SetPrinterCapture(bool on) override { Add(on ? "Capture on" : "Capture off"); }

 private:
  void Add(std::string call) { calls.push_back(std::move(call)); }
  static std::string Area(const DisplayArea& a, int lines) {
    return " " + std::to_string(lines) + " " + std::to_string(a.left) + "," + std::to_string(a.top) + "-" +
           std::to_string(a.right) + "," + std::to_string(a.bottom);
  }
};

struct CallCase {
  Emulation emulation;
  std::string input;
  std::vector<std::string> calls;
};

TEST(ParserCalls, EachSequenceCallsItsOperations) {
  const CallCase cases[] = {
      {Emulation::kAnsi, "\x1b[?25l\x1b[=3h\x1b[2p\x1b[I", {}},
      {Emulation::kAnsi, "\x1b[?33h\x1b[?7;33l\x1b[33h\x1b[?333h\x1b[?3;3h", {"Ice on", "Ice off"}},
      {Emulation::kAvatar, "\x1b[?33h", {"Ice on"}},
      {Emulation::kAnsi, "\x1b[1;100H\x1b[;5f\x1b[12H", {"To 10,1", "To 5,1", "To 1,12"}},
      {Emulation::kAnsi, "\x1b[A\x1b[0B\x1b[7C\x1b[123D", {"Up 1", "Down 1", "Right 7", "Left 123"}},
      {Emulation::kAnsi, "\x1b[m\x1b[1;;335m", {"Graphics 0", "Graphics 1", "Graphics 0", "Graphics 33"}},
      {Emulation::kAnsi,
       "\x1b[2J\x1b[K\x1b[6n\x1b[s\x1b[u\x0c",
       {"ClearWindow", "EraseRow", "Report", "Save", "Restore", "ClearWindow"}},
      {Emulation::kAnsi,
       "\x1b"
       "a\t",
       {"Write 27", "Write 97", "Write 32", "Write 32", "Write 32", "Write 32", "Write 32", "Write 32", "Write 32",
        "Write 32"}},
      {Emulation::kAvatar,
       "\x16\x0a\x00\x01\x02\x18\x50\x16\x0b\x03\x04\x05\x06\x07"s,
       {"ScrollUp 0 2,1-80,24", "ScrollDown 3 5,4-7,6"}},
      {Emulation::kAvatar, "\x16\x0c\x1f\x02\x03\x16\x0d\x4e*\x01\x00"s, {"Fill 31 32 2x3", "Fill 78 42 1x0"}},
      {Emulation::kAvatar,
       "\x16\x01\x70\x16\x02\x16\x0e\x16\x07\x16\x08\x03\x04",
       {"Attribute 112", "Blink", "Delete", "EraseRow", "To 4,3"}},
      {Emulation::kAvatar,
       "\x16\x09"
       "ab\x16\x19\x02xy\x01",
       {"Insert", "Write 97", "Insert", "Write 98", "Write 120", "Write 121"}},
      {Emulation::kVt52,
       "\x1bV\x1b]\x1bW\x1b_\x1bZ\x1b"
       "J",
       {"PrintRow", "PrintScreen", "Capture on", "Capture off", "EraseWindow"}},
      {Emulation::kVt52, "\x1bY\x20\x7f\x1b\x01zK", {"To 96,1", "EraseRow"}},
      {Emulation::kTeletype,
       "\x1b[1m\x07",
       {"Attribute 7", "Write 27", "Attribute 7", "Glyphs [1m", "Attribute 7", "Bell"}},
  };
  for (const CallCase& c : cases) {
    RecordingDisplay display;
    Emulator emulator(display);
    emulator.SetEmulation(c.emulation);
    emulator.Feed(c.input);
    EXPECT_EQ(display.calls, c.calls) << InfoOf(c.emulation).name << " " << ::testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace korvelt
