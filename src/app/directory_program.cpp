// The directory screen opened from the program: its services taken from the Program.
#include <filesystem>

#include "app/program.h"
#include "app/program_file_host.h"
#include "automation/macro_editor.h"
#include "core/child_programs.h"
#include "directory/bbs_list.h"
#include "directory/directory_screen.h"
#include "platform/files.h"
#include "platform/modem/built_in_modem.h"
#include "terminal/look_back.h"

namespace korvelt {

namespace {

// The directory's protocol column and field, on the protocol table.
class TableProtocols : public ProtocolLookup {
 public:
  explicit TableProtocols(const ProtocolTable& table) : table_(table) {}
  std::string NameOf(char letter) const override {
    int slot = table_.SlotOfLetter(letter);
    return slot ? table_.Slot(slot).name : std::string();
  }
  char HotKeyOf(char letter) const override {
    int slot = table_.SlotOfLetter(letter);
    return slot && table_.Slot(slot).hotKey ? table_.Slot(slot).hotKey : ' ';
  }

 private:
  const ProtocolTable& table_;
};

}  // namespace

void Program::OpenDirectoryScreen() {
  ProgramFileHost files(ui, settings, errors);
  TableProtocols protocols(protocolTable);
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

void Program::RunListFilesFromCommandLine() {
  if (listImports.empty() && listExports.empty()) return;
  ProgramFileHost files(ui, settings, errors);
  const std::string numbers = NumberFilePath(platform.Env());
  const std::string current = fileNames.Get(FileName::kDirectory);
  auto say = [&](const std::string& text) {
    ui.StatusMessage(text);
    ui.ReadKey();
    ui.ClearStatusLine();
  };
  for (const CommandLine::ListFile& file : listImports) {
    DirectoryList list;
    list.fileName = file.directory.value_or(current);
    // A directory that is not there yet starts empty rather than with a blank entry.
    if (FileExists(list.fileName)) LoadDirectory(list, files);
    ListImport import = ImportBbsListFile(file.list, list, numbers, settings);
    if (!import.summary) {
      say(" Cannot import: " + import.error + ". Press any key. ");
      continue;
    }
    if (list.count > 0) SaveDirectory(list, files);
    ShowListImport(ui, "BBS LIST " + FileNameOf(file.list) + " INTO " + FileNameOf(list.fileName),
                   import.summary->Lines());
  }
  for (const CommandLine::ListFile& file : listExports) {
    DirectoryList list;
    list.fileName = file.directory.value_or(current);
    if (!FileExists(list.fileName)) {
      say(" Cannot export: there is no " + list.fileName + ". Press any key. ");
      continue;
    }
    LoadDirectory(list, files);
    std::string error;
    if (!ExportBbsListFile(list, file.list, numbers, error)) say(" Cannot export: " + error + ". Press any key. ");
  }
  ui.Screen().Clear();
}

}  // namespace korvelt
