// The directory screen opened from the program: its services taken from the Program.
#include "directory/directory_program.h"

#include <filesystem>

#include "automation/macro_editor.h"
#include "core/child_programs.h"
#include "core/program.h"
#include "directory/directory_screen.h"

namespace korvelt {

namespace {

class ProgramFileHost : public DirectoryFileHost {
 public:
  explicit ProgramFileHost(Program& program) : program_(program) {}
  void ReportError(int number, std::string_view text) override { program_.ReportError(number, text); }
  void ShowAdvisory(std::string_view text, int milliseconds) override {
    const Colours& colours = program_.settings.colours;
    program_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, text,
                                 (milliseconds + 999) / 1000);
  }

 private:
  Program& program_;
};

}  // namespace

void OpenDirectoryScreen(Program& program) {
  ProgramFileHost files(program);
  BuiltInProtocols protocols;
  DirectoryContext context(program.ui, program.settings, program.directoryState, files, *program.dialler,
                           program.platform.GetPrinter(), protocols);
  context.shellName = std::filesystem::path(CommandProcessor(program.platform.Env())).filename().string();
  context.runShell = [&program] { DosShell(program.platform, program.CarrierPresent()); };
  context.iemsiTitle = [&program](int packet) { return program.iemsiPackets[static_cast<size_t>(packet - 1)].title; };
  context.showMacroSummary = [&program] { ShowMacroSummary(program.ui, program.keyInput.Macros()); };
  KeyReader& reader = program.keyInput.Reader();
  context.quitRequested = [&reader] { return reader.QuitRequested(); };
  context.setPendingKeys = [&reader](std::string keys) { reader.SetPendingKeys(keys); };
  DirectoryList& list = program.directoryState.list;
  list.fileName = program.fileNames.Get(FileName::kDirectory);
  RunDirectoryScreen(context);
  program.fileNames.SetDirectory(list.fileName);
}

}  // namespace korvelt
