// The printed directory: a 132-column table of every entry, its key and the totals.
#include "directory/directory_print.h"

#include <array>

#include "core/errors.h"

namespace korvelt {

namespace {

// CP437 double-line box characters.
constexpr char kHorizontal = '\xCD', kVertical = '\xBA';
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kLeftTee = '\xCC', kRightTee = '\xB9';
constexpr char kDownTee = '\xCB', kUpTee = '\xCA', kCross = '\xCE';

struct Column {
  size_t width;
  const char* header;
};
constexpr std::array<Column, 14> kColumns{{{3, "   "},
                                           {30, "Name of Remote Service"},
                                           {20, "Telephone Number"},
                                           {15, "Password"},
                                           {8, "Script"},
                                           {5, "Baud "},
                                           {5, "Port "},
                                           {8, "Terminal"},
                                           {2, "DP"},
                                           {3, "LE "},
                                           {3, "LF "},
                                           {3, "DT "},
                                           {8, "Time    "},
                                           {4, "NOC "}}};

std::string Rule(char left, char between, char right) {
  std::string line(1, left);
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) line += between;
    line += std::string(kColumns[i].width, kHorizontal);
  }
  return line + right;
}

std::string TableRow(const std::array<std::string, 14>& cells) {
  std::string line(1, kVertical);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += kVertical;
    line += cells[i];
  }
  return line + kVertical;
}

std::array<std::string, 14> EntryCells(int slot, const DirectoryEntry& entry, const ProtocolLookup& protocols) {
  return {PaddedOrCut(std::to_string(slot), 3),
          NulsAsBlanks(FieldText(entry.name)),
          NulsAsBlanks(FieldText(entry.number)),
          std::string(15, '*'),
          NulsAsBlanks(FieldText(entry.script)),
          BaudText(entry.baud),
          LineFormatText(entry),
          TerminalText(entry.terminal),
          PaddedLeftOrCut(std::string(1, protocols.HotKeyOf(entry.protocol)), 2),
          YesNoText(entry.localEcho),
          YesNoText(entry.addLineFeeds),
          PaddedLeftOrCut(std::to_string(entry.dialTime), 3),
          FormatHms(entry.totalTime),
          PaddedLeftOrCut(std::to_string(entry.calls), 4)};
}

std::string Centred(std::string_view text, size_t width) {
  size_t left = (width - text.size()) / 2;
  return PaddedOrCut(std::string(left, ' ') + std::string(text), width);
}

}  // namespace

std::vector<std::string> DirectoryPrintLines(const DirectoryList& list, const ProtocolLookup& protocols) {
  std::vector<std::string> lines;
  lines.push_back("\x0F");
  lines.push_back(kTopLeft + std::string(130, kHorizontal) + kTopRight);
  lines.push_back(kVertical + Centred("KORVELT version 2.00", 130) + kVertical);
  lines.push_back(Rule(kLeftTee, kDownTee, kRightTee));
  std::array<std::string, 14> headers;
  for (size_t i = 0; i < kColumns.size(); ++i) headers[i] = PaddedOrCut(kColumns[i].header, kColumns[i].width);
  lines.push_back(TableRow(headers));
  lines.push_back(Rule(kLeftTee, kCross, kRightTee));
  int64_t calls = 0, seconds = 0;
  for (int slot = 1; slot <= list.count; ++slot) {
    const DirectoryEntry& entry = list.Slot(slot);
    lines.push_back(TableRow(EntryCells(slot, entry, protocols)));
    calls += entry.calls;
    seconds += entry.totalTime;
  }
  lines.push_back(Rule(kBottomLeft, kUpTee, kBottomRight));
  for (const char* text :
       {"", "", "KEY", "", "", "DP  = Default Protocol (Hot Key)", "LE  = Local Echo on/off",
        "LF  = Additional Line Feeds on/off", "DT  = Dialling time (seconds)", "NOC = Number of calls", ""})
    lines.emplace_back(text);
  lines.push_back("You have made a total number of " + std::to_string(calls) + " calls from this directory.");
  lines.push_back("The total length of time you have spent on line is " + FormatHms(seconds));
  return lines;
}

void PrintDirectory(const DirectoryList& list, const ProtocolLookup& protocols, Printer& printer, ScreenBuffer& screen,
                    const Colours& colours, DirectoryFileHost& host) {
  PrinterStatus status = printer.Status();
  if (status != PrinterStatus::kReady) {
    host.ReportError(PrinterFaultError(status), "");
    return;
  }
  screen.WriteCentred(ScreenBuffer::kRows, " Please wait - printing directory.... ",
                      MakeAttribute(colours.barForeground, colours.barBackground));
  bool written = true;
  for (const std::string& line : DirectoryPrintLines(list, protocols))
    if (!(written = printer.Write(line + "\r\n"))) break;
  if (written) written = printer.Write("\x1B@\x0C");
  // A printer that fails half way is reported and given up; the program carries on.
  if (!written) host.ReportError(ErrorNumber::kPrinterUnknown, "");
  printer.EndJob();
  screen.ClearRow(ScreenBuffer::kRows);
}

}  // namespace korvelt
