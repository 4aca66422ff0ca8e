// The directory screen opened from the program: its services taken from the Program.
#include <filesystem>

#include "app/program.h"
#include "app/program_file_host.h"
#include "automation/macro_editor.h"
#include "core/child_programs.h"
#include "directory/directory_screen.h"
#include "terminal/look_back.h"

namespace korvelt {

void Program::OpenDirectoryScreen() {
  ProgramFileHost files(ui, settings, errors);
  BuiltInProtocols protocols;
  DirectoryContext context(ui, settings, directoryState, files, *dialler, platform.GetPrinter(), protocols);
  context.shellName = std::filesystem::path(CommandProcessor(platform.Env())).filename().string();
  context.runShell = [this] { DosShell(platform, CarrierPresent()); };
  context.iemsiTitle = [this](int packet) { return iemsiPackets[static_cast<size_t>(packet - 1)].title; };
  context.showMacroSummary = [this] { ShowMacroSummary(ui, keyInput.Macros()); };
  context.editFileList = [this] { EditFileList(ui, fileList); };
  context.viewScrollBack = [this] { lookBack->View(false); };
  KeyReader& reader = keyInput.Reader();
  context.quitRequested = [&reader] { return reader.QuitRequested(); };
  context.setPendingKeys = [&reader](std::string keys) { reader.SetPendingKeys(keys); };
  DirectoryList& list = directoryState.list;
  list.fileName = fileNames.Get(FileName::kDirectory);
  RunDirectoryScreen(context);
  fileNames.SetDirectory(list.fileName);
}

}  // namespace korvelt
