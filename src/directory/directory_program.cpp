// The directory screen opened from the program: its services taken from the Program.
#include "directory/directory_program.h"

#include <filesystem>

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

std::string CommandProcessorName(Environment& environment) {
  std::string shell = environment.Get("COMSPEC");
  if (shell.empty()) shell = environment.Get("SHELL");
  if (shell.empty()) shell = "/bin/sh";
  return std::filesystem::path(shell).filename().string();
}

}  // namespace

void OpenDirectoryScreen(Program& program) {
  ProgramFileHost files(program);
  BuiltInProtocols protocols;
  DirectoryContext context(program.ui, program.settings, program.directoryState, files, *program.dialler,
                           program.platform.GetPrinter(), protocols);
  context.shellName = CommandProcessorName(program.platform.Env());
  DirectoryList& list = program.directoryState.list;
  list.fileName = program.fileNames.Get(FileName::kDirectory);
  RunDirectoryScreen(context);
  program.fileNames.SetDirectory(list.fileName);
}

}  // namespace korvelt
