// The scroll-back viewer: the newest screenful and the lines before it, find and save.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "terminal/scroll_back.h"
#include "toolkit/ui.h"

namespace korvelt {

struct ScrollBackViewContext {
  Ui& ui;
  ScrollBackBuffer& buffer;
  const Settings& settings;
  ErrorReporter report;
  // In terminal mode F1 shows no help here.
  bool inTerminalMode = false;
};

inline constexpr std::string_view kScrollBackStatusText =
    " SCROLL BACK DISPLAY                                     ESC to exit, S to save ";
std::vector<std::string> ScrollBackHelpPage();

// Runs the viewer until ESC; the screen is put back afterwards.
void ScrollBackView(const ScrollBackViewContext& context);

// The next stored line after `from` whose text holds `text` (case ignored), or nothing
// when the search comes round to the end of the stored lines.
std::optional<int> FindInScrollBack(const ScrollBackBuffer& buffer, int from, std::string_view text);

// The asked name of a save ("Enter file name : ", 8 characters) filtered, upper-cased and with its
// extension, in directory; nothing after ESC or an empty name.
std::optional<std::string> AskSaveName(Ui& ui, const std::string& directory, std::string_view extension);

// ALT-V with automatic false: the asked name; automatic: AUTO.BUF, nothing when empty.
void ScrollBackSave(Ui& ui, const ScrollBackBuffer& buffer, const std::string& programPath, const ErrorReporter& report,
                    bool automatic);

}  // namespace korvelt
