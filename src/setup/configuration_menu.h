// The configuration menu and the set-up forms that edit the settings in memory.
#pragma once

#include <functional>
#include <string>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "toolkit/ui.h"

namespace korvelt {

// What the configuration menu works with: the settings it edits and the program's
// services it calls.
struct ConfigurationContext {
  Ui& ui;
  Settings& settings;
  ErrorReporter reportError;
  // Writes the settings to the configuration file.
  std::function<void()> saveSettings;
  // Whether the settings' programPath names the program's directory.
  std::function<bool()> programPathValid;
  // Set while the configuration file is missing, corrupted or names a wrong program path;
  // the menu's exit then saves the settings.
  bool& configInvalid;
  // The IEMSI session packets' list and form, which save their file when left.
  std::function<void()> editIemsiPackets = {};
};

void RunConfigurationMenu(ConfigurationContext& context);
// The paths form: the program, upload, download, protocol and script paths.
void EditPaths(ConfigurationContext& context);
// Creates every missing directory along the path; true when all of it exists at the end.
bool MakePath(const std::string& path);

}  // namespace korvelt
