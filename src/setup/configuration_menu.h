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

  // Configures the port driver for port 1..4 from its row of the port table.
  std::function<void(int port)> configurePort = {};
  // The carrier warning for the selected port, when carrier checking is on and a carrier
  // is present; it ends the program when the user chooses not to go on.
  std::function<void()> carrierWarning = {};
  // The protocol definitions editor and the IEMSI session packet editor; a topic whose
  // editor is empty says it is not available.
  std::function<void()> editProtocols = {};
  std::function<void()> editIemsiPackets = {};
  // The name of the protocol of slot letter 'A'.. ("" for none), and the protocol pick
  // menu opened on a slot, returning the chosen slot or 0.
  std::function<std::string(char letter)> protocolName = {};
  std::function<int(int slot)> chooseProtocol = {};
  // The title of IEMSI session packet 1..10, empty when it has none.
  std::function<std::string(int packet)> iemsiTitle = {};
};

void RunConfigurationMenu(ConfigurationContext& context);
// The paths form: the program, upload, download, protocol and script paths.
void EditPaths(ConfigurationContext& context);
// Select Serial Port: one of the four ports, or the port table form.
void SelectSerialPort(ConfigurationContext& context);
// The port table: base address, IRQ line and interrupt number of each port.
void EditPortTable(ConfigurationContext& context);
// The modem control strings and connect responses.
void EditModemStrings(ConfigurationContext& context);
// The toggles and values of the program settings menu.
void EditProgramSettings(ConfigurationContext& context);
// The settings new dialling directory entries start with.
void EditDirectoryDefaults(ConfigurationContext& context);
// The colour editor: the eighteen colours and the box style.
void EditColours(ConfigurationContext& context);
// Creates every missing directory along the path; true when all of it exists at the end.
bool MakePath(const std::string& path);
// Creates the script, upload, download and protocol directories where they are missing,
// reporting #9 with the role of each that cannot be made; true when all four exist.
bool MakeWorkingDirectories(const std::string& script, const std::string& upload, const std::string& download,
                            const std::string& protocol, const ErrorReporter& report);

}  // namespace korvelt
