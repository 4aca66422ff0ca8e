// Screen snapshots: the text snapshot file, the colour snapshot records and their viewer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"
#include "platform/screen_buffer.h"
#include "toolkit/ui.h"

namespace korvelt {

// One colour snapshot: 25 rows of 80 cells, each its CP437 byte then its attribute.
constexpr size_t kSnapshotRecordSize = 4000;
using SnapshotRecord = std::array<uint8_t, kSnapshotRecordSize>;

inline constexpr std::string_view kTextSnapshotFile = "KORVELT.SNP";
inline constexpr std::string_view kColourSnapshotFile = "KORVELT.BIN";
inline constexpr std::string_view kSnapshotSavedText = " SCREEN SAVED TO SNAPSHOT FILE ";

// The record of the screen; with the status bar on, row 25 is 80 blanks of attribute 0.
SnapshotRecord ColourSnapshotRecord(const ScreenBuffer& screen, bool statusBarOn);
// Puts every cell of the record on the screen.
void ShowSnapshotRecord(ScreenBuffer& screen, const SnapshotRecord& record);
// The 24 rows without trailing blanks and the dash line, CR LF after each.
std::string TextSnapshotText(const ScreenBuffer& screen);

// Two 1760 Hz beeps when sound is allowed, else a pause of half a second.
void SnapshotSignal(Ui& ui);

// ALT-S and ALT-G: append to the file in programPath, then the message and the signal.
void TextSnapshot(Ui& ui, const std::string& programPath, const ErrorReporter& report);
void ColourSnapshot(Ui& ui, const std::string& programPath, const ErrorReporter& report, bool statusBarOn);

std::vector<std::string> SnapshotViewerHelpPage();
// Pages through programPath's KORVELT.BIN until ESC.
void SnapshotViewer(Ui& ui, const std::string& programPath, const ErrorReporter& report);

}  // namespace korvelt
