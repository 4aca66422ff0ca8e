// The directory file code's host in the program: numbered errors and advisory boxes.
#pragma once

#include "core/errors.h"
#include "core/settings.h"
#include "directory/directory_file.h"
#include "toolkit/ui.h"

namespace korvelt {

class ProgramFileHost : public DirectoryFileHost {
 public:
  ProgramFileHost(Ui& ui, const Settings& settings, ErrorReport& errors)
      : ui_(ui), settings_(settings), errors_(errors) {}
  void ReportError(ErrorNumber error, std::string_view text) override { errors_.ReportError(error, text); }
  void ShowAdvisory(std::string_view text, int milliseconds) override {
    const Colours& colours = settings_.colours;
    ui_.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, text, (milliseconds + 999) / 1000);
  }

 private:
  Ui& ui_;
  const Settings& settings_;
  ErrorReport& errors_;
};

}  // namespace korvelt
