// Select Serial Port and the port table form (base address, IRQ line, interrupt number).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "setup/configuration_menu.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

namespace {

constexpr int kPorts = 4;
constexpr int kFieldsPerPort = 3;
constexpr int kAddressColumn = 24, kIrqColumn = 44, kVectorColumn = 65, kFirstPortRow = 17;
constexpr long kSmallestLine = 1, kLargestLine = 15;

std::string HexAddress(int16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(static_cast<uint16_t>(address)));
  return text;
}

void DrawPortTableScreen(ConfigurationContext& context) {
  Ui& ui = context.ui;
  const Colours& c = context.settings.colours;
  ScreenBuffer& screen = ui.Screen();
  ui.TitleLine();
  DrawFilledBox(screen, 8, 5, 72, 14, c.Bar(), c.boxStyle);
  DrawBoxTitle(screen, 8, 5, 72, " SET UP SERIAL PORTS ", c.Bar(), c.boxStyle);
  screen.WriteCentred(7, "Use this facility to modify the base address, IRQ line and", c.Bar());
  screen.WriteCentred(8, "interrupt vector number for each of your serial ports.", c.Bar());
  screen.WriteCentred(10, "WARNING! Unless you are certain about what you are doing,", c.Bar());
  screen.WriteCentred(11, "leave these values as they are. Incorrect entries may produce", c.Bar());
  screen.WriteCentred(12, "unexpected results.", c.Bar());
  DrawFilledBox(screen, 8, 16, 72, 21, c.Menu(), c.boxStyle);
  DrawBoxTitle(screen, 8, 16, 72, " F10 TO SAVE ENTRIES, ESC TO ABORT ", c.Menu(), c.boxStyle);
  for (int port = 1; port <= kPorts; ++port)
    screen.WriteText(10, kFirstPortRow + port - 1,
                     "COM" + std::to_string(port) + "  Address         IRQ Line No         Interrupt No", c.Prompt());
}

Form PortTableForm() {
  Form form;
  for (int port = 0; port < kPorts; ++port) {
    int row = kFirstPortRow + port;
    form.fields.push_back(FieldSpec{kAddressColumn, row, 4, 4, true, FieldFilter::kHex});
    form.fields.push_back(FieldSpec{kIrqColumn, row, 2, 2, false, FieldFilter::kDigits});
    form.fields.push_back(FieldSpec{kVectorColumn, row, 2, 2, false, FieldFilter::kDigits});
  }
  return form;
}

// An empty address field keeps the port's address; only hexadecimal digits can be typed.
int16_t AddressOf(const std::string& text, int16_t previous) {
  if (text.empty()) return previous;
  return static_cast<int16_t>(static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16)));
}

bool LineNumberValid(const std::string& text) {
  if (text.empty()) return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  return value >= kSmallestLine && value <= kLargestLine;
}

// The first IRQ or interrupt field outside 1..15, or -1.
int FirstInvalidField(const std::vector<std::string>& values) {
  for (size_t field = 0; field < values.size(); ++field)
    if (field % kFieldsPerPort != 0 && !LineNumberValid(values[field])) return static_cast<int>(field);
  return -1;
}

}  // namespace

void EditPortTable(ConfigurationContext& context) {
  Ui& ui = context.ui;
  Settings& s = context.settings;
  DrawPortTableScreen(context);
  Form form = PortTableForm();
  std::vector<std::string> values;
  for (const PortAddress& row : s.portTable) {
    values.push_back(HexAddress(row.baseAddress));
    values.push_back(std::to_string(row.irq));
    values.push_back(std::to_string(row.vector));
  }
  size_t current = 0;
  for (;;) {
    if (RunForm(ui, form, values, current) == FormExit::kAbandon) {
      Answer answer = ui.AskYesNo(" Do you want to accept these settings? (Y/N) ");
      if (answer == Answer::kBack) continue;
      if (answer == Answer::kNo) return;
    }
    int invalid = FirstInvalidField(values);
    if (invalid < 0) break;
    ui.WarningBeep();
    current = static_cast<size_t>(invalid);
  }
  for (size_t port = 0; port < kPorts; ++port) {
    PortAddress& row = s.portTable[port];
    size_t first = port * kFieldsPerPort;
    row.baseAddress = AddressOf(values[first], row.baseAddress);
    row.irq = static_cast<int16_t>(std::strtol(values[first + 1].c_str(), nullptr, 10));
    row.vector = static_cast<int16_t>(std::strtol(values[first + 2].c_str(), nullptr, 10));
  }
}

void SelectSerialPort(ConfigurationContext& context) {
  Ui& ui = context.ui;
  Settings& s = context.settings;
  PickMenu menu;
  menu.heading = "Set Serial Port";
  menu.functionKeyPrefixes = false;
  for (int port = 1; port <= kPorts; ++port)
    menu.topics.push_back(
        {"Use serial port COM" + std::to_string(port), " Select the serial port to which your modem is connected "});
  menu.topics.push_back({"Set Up Serial Ports", " Alter address, IRQ line and interrupt for each port "});
  int picked = RunPickMenu(ui, menu, std::clamp<int>(s.portNumber - 1, 0, kPorts - 1));
  if (picked < 0) return;
  int port = s.portNumber;
  if (picked < kPorts) {
    port = picked + 1;
  } else {
    EditPortTable(context);
  }
  if (port != s.portNumber) {
    s.portNumber = static_cast<int16_t>(port);
    if (context.configurePort) context.configurePort(port);
  }
  if (context.carrierWarning) context.carrierWarning();
  ui.Screen().Clear();
}

}  // namespace korvelt
