// A terminal window on a headless screen with every hook of the emulations recorded.
#pragma once

#include <string>

#include "platform/fake_platform.h"
#include "platform/screen_buffer.h"
#include "terminal/emulation.h"
#include "terminal/screen_writer.h"

namespace korvelt::testing {

struct EmulationHarness : LineSink {
  // Everything the bytes changed, for comparing two runs.
  struct Outcome {
    ScreenBuffer::Cells cells;
    int column, row;
    DisplayState state;
    std::string sent, recorded, rawLog;
    bool insertMode, printerCapture;
    bool operator==(const Outcome& other) const {
      return cells == other.cells && column == other.column && row == other.row &&
             state.attribute == other.state.attribute && state.bold == other.state.bold &&
             state.blink == other.state.blink && sent == other.sent && recorded == other.recorded &&
             rawLog == other.rawLog && insertMode == other.insertMode && printerCapture == other.printerCapture;
    }
  };

  explicit EmulationHarness(Emulation emulation = Emulation::kAnsi) {
    emulator.SetEmulation(emulation);
    screen.SetCursor(1, 1);
  }

  void SendString(std::string_view bytes) override { sent += bytes; }

  void Feed(std::string_view bytes) { emulator.Feed(bytes); }
  // Fills the whole screen, status row included, with one character.
  void Prefill(char character) { screen.Fill(1, 1, 80, 25, static_cast<uint8_t>(character), kWhiteOnBlack); }
  std::string Row(int row) const { return screen.TrimmedRowText(row); }
  uint8_t AttributeAt(int column, int row) const { return screen.At(column, row).attribute; }
  int Column() const { return screen.CursorColumn(); }
  int CursorRow() const { return screen.CursorRow(); }

  Outcome Snapshot() const {
    return Outcome{
        screen.AllCells(),           screen.CursorColumn(), screen.CursorRow(), display.State(), sent, recorded, rawLog,
        emulator.AvatarInsertMode(), printerCapture};
  }

  ScreenBuffer screen;
  FakePrinter printer;
  std::string sent, recorded, currentLine, rawLog;
  int bells = 0, lineEnds = 0;
  bool soundAllowed = true, printerCapture = false;
  std::vector<PrinterStatus> printerFaults;
  ScreenDisplay display{screen, ScreenDisplayHooks{this,
                                                   &printer,
                                                   [this] { ++bells; },
                                                   [this] { return soundAllowed; },
                                                   [this](bool on) { printerCapture = on; },
                                                   [this](PrinterStatus fault) { printerFaults.push_back(fault); },
                                                   {}}};
  Emulator emulator{display, EmulationHooks{[this](std::string_view bytes, bool) { rawLog += bytes; },
                                            [this](std::string_view shown, bool toLine) {
                                              recorded += shown;
                                              if (toLine) currentLine += shown;
                                            },
                                            [this] { ++lineEnds; }}};
};

}  // namespace korvelt::testing
