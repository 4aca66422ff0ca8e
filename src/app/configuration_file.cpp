// Loading and saving KORVELT.CFG: the upgrade of the previous version's file, the warning
// screen and the recovery through the configuration menu.
#include <unistd.h>

#include <filesystem>

#include "app/program.h"
#include "directory/entry_editor.h"
#include "iemsi/iemsi_editor.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "protocols/protocol_editor.h"
#include "toolkit/box.h"

namespace korvelt {

namespace {

const char* const kNotFound = "CONFIGURATION FILE NOT FOUND! RESTART KORVELT! ";
const char* const kCorrupted = "CONFIGURATION FILE CORRUPTED! RESTART KORVELT! ";

}  // namespace

bool Program::ProgramPathValid() const {
  return !settings.programPath.empty() && DirectoryExists(settings.programPath) &&
         ::access(ResolvePath(settings.programPath).c_str(), W_OK) == 0;
}

std::string Program::ErrorFile() const {
  if (!DirectoryExists(settings.programPath)) return fileNames.Get(FileName::kErrors);
  const std::string& directory = settings.programPath;
  return directory + (directory.back() == '/' ? "" : "/") + fileNames.Get(FileName::kErrors);
}

void Program::AllowLinksIntoOwnDirectories() const {
  std::string configDirectory = std::filesystem::path(configFileName).parent_path().string();
  AllowLinksInto({settings.programPath, configDirectory, CurrentDirectory()});
}

void Program::UpgradeOldConfiguration() {
  BoundedRead data = ReadRegularFile(configFileName, kOldConfigRecordSize);
  if (!data.Read()) ReportError(ErrorNumber::kFatal, kNotFound);
  configRecord_.assign(kConfigRecordSize, 0);
  std::copy(data.bytes.begin(), data.bytes.end(), configRecord_.begin());
  UpgradeOldRecord(configRecord_);
  settings = DecodeSettings(configRecord_);
  mailFileMasks = ParseMailMasks(settings.mailMasks);
  SaveSettings();
  const Colours& c = settings.colours;
  ui.ShowTimedMessage(c.advisoryForeground, c.advisoryBackground,
                      " OLD VERSION OF CONFIGURATION FILE BEING UPDATED - CHECK YOUR SETTINGS! ", 3);
}

void Program::ReadConfigurationRecord() {
  if (::access(ResolvePath(configFileName).c_str(), R_OK) != 0) ReportError(ErrorNumber::kFatal, kNotFound);
  BoundedRead data = ReadRegularFile(configFileName, kConfigRecordSize);
  if (data.refusal != ReadRefusal::kNone || data.bytes.size() != kConfigRecordSize)
    ReportError(ErrorNumber::kFatal, kCorrupted);
  configRecord_ = std::move(data.bytes);
  settings = DecodeSettings(configRecord_);
  mailFileMasks = ParseMailMasks(settings.mailMasks);
}

void Program::LoadSettings() {
  std::string directory = platform.Env().Get("KORVELT");
  configFileName = directory.empty() ? std::string("KORVELT.CFG")
                                     : (directory.back() == '/' ? directory : directory + "/") + "KORVELT.CFG";
  if (configFileName.size() > 79) configFileName.resize(79);
  MakeWritable(configFileName);
  if (FileSize(configFileName) == static_cast<int64_t>(kOldConfigRecordSize)) UpgradeOldConfiguration();
  do {
    int64_t size = FileSize(configFileName);
    if (size != static_cast<int64_t>(kConfigRecordSize)) {
      configInvalid = true;
    } else {
      ReadConfigurationRecord();
      if (!ProgramPathValid()) configInvalid = true;
    }
    if (configInvalid) {
      ShowConfigurationWarning();
      if (size != static_cast<int64_t>(kConfigRecordSize)) ApplyDefaults(settings, CurrentDirectory());
      BackUpConfiguration();
      OpenConfigurationMenu();
    }
  } while (configInvalid);
  AllowLinksIntoOwnDirectories();
}

void Program::OpenConfigurationMenu() {
  ConfigurationContext context{ui,
                               settings,
                               [this](ErrorNumber error, std::string_view text) { ReportError(error, text); },
                               [this] { SaveSettings(); },
                               [this] { return ProgramPathValid(); },
                               configInvalid};
  context.editProtocols = [this] { EditProtocols(ui, settings, protocolTable, ProgramFile(FileName::kProtocols)); };
  context.configurePort = [this](int port) {
    const PortAddress& row = settings.portTable[static_cast<size_t>(port - 1)];
    serialPort.ConfigurePort(port, row.baseAddress, row.irq, row.vector);
  };
  context.carrierWarning = [this] {
    if (options.carrierCheck && CarrierPresent() && !CarrierWarning()) throw ProgramExit{0};
  };
  context.protocolName = [this](char letter) {
    int slot = protocolTable.SlotOfLetter(letter);
    return slot ? protocolTable.Slot(slot).name : std::string();
  };
  context.chooseProtocol = [this](int slot) {
    return ProtocolMenu(ui, protocolTable, ProtocolMenuKind::kSelection, slot ? slot : 1);
  };
  context.editIemsiPackets = [this] {
    // The menu may open before start-up has read the packets: the file is read first, so
    // that leaving the list never writes empty packets over it.
    if (ProgramPathValid()) LoadIemsiPacketsOnce();
    SelectIemsiPacket(ui, iemsiPackets, settings.programPath, reporter);
  };
  context.iemsiTitle = [this](int packet) {
    if (ProgramPathValid()) LoadIemsiPacketsOnce();
    return iemsiPackets[static_cast<size_t>(packet - 1)].title;
  };
  RunConfigurationMenu(context);
}

void Program::BackUpConfiguration() {
  if (!FileExists(configFileName)) return;
  const Colours& c = settings.colours;
  switch (CopyFile(configFileName, fileNames.Get(FileName::kOldConfig))) {
    case 3:
      ui.OneKeyBox(10, 13, " COPYING KORVELT.CFG TO OLDCFG.ZUL HAS FAILED! PRESS A KEY! ", c.Bar(), c.boxStyle);
      break;
    case 4: {
      int key =
          ui.OneKeyBox(9, 13, " DATA ERROR IN COPYING KORVELT.CFG! ABORT KORVELT NOW? (Y/N) ", c.Bar(), c.boxStyle);
      if (key == keys::kEnter || key == 'Y' || key == 'y') throw ProgramExit{99};
      break;
    }
    default: break;
  }
}

void Program::SaveSettings() {
  EncodeSettings(settings, configRecord_);
  switch (WriteFileReplacing(configFileName, configRecord_)) {
    case WriteResult::kOk:
      // The first configuration, or one naming new paths, brings its directories with it.
      if (ProgramPathValid())
        MakeWorkingDirectories(settings.scriptPath, settings.uploadPath, settings.downloadPath, settings.protocolPath,
                               reporter);
      AllowLinksIntoOwnDirectories();
      break;
    case WriteResult::kCannotCreate: ReportError(ErrorNumber::kCannotCreate, "CONFIGURATION FILE!"); break;
    case WriteResult::kWriteFailed: throw RuntimeFault("SaveSettings", kFaultDiskWrite);
    case WriteResult::kCannotReplace: ReportError(ErrorNumber::kCannotClose, "CONFIGURATION FILE"); break;
  }
}

void Program::ShowConfigurationWarning() {
  ScreenBuffer& screen = ui.Screen();
  screen.Fill(1, 1, ScreenBuffer::kColumns, ScreenBuffer::kRows, 178, MakeAttribute(kLightGrey, kBlue));
  uint8_t text = MakeAttribute(kWhite, kBlack);
  DrawFilledBox(screen, 2, 4, 79, 20, text, 1);
  DrawBoxTitle(screen, 2, 4, 79, " WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING! ", text, 1);
  const char* const paragraphs[][4] = {
      {"KORVELT has detected that your configuration file KORVELT.CFG has",
       "become either corrupted or does not exist. This may be due either to",
       "mistakenly deleting the file from the main program directory, or by",
       "altering the directory structure of the disk on which KORVELT resides."},
      {"In order to fix this problem, the configuration process will now",
       "commence to allow you to rewrite a new configuration file. In doing",
       "so KORVELT will copy any existing configuration file to OLDCFG.ZUL.", nullptr},
      {"The configuration entries will be filled out with default values.",
       "Please feel free to alter these if you wish. Once you quit from the",
       "configuration menu, the KORVELT.CFG file will be written to disk and", "KORVELT will proceed as normal."}};
  const int firstRows[] = {6, 11, 15};
  for (int p = 0; p < 3; ++p)
    for (int line = 0; line < 4 && paragraphs[p][line] != nullptr; ++line)
      screen.WriteCentred(firstRows[p] + line, paragraphs[p][line], text);
  uint8_t press = MakeAttribute(kWhite, kRed);
  DrawFilledBox(screen, 18, 22, 62, 24, press, 1);
  screen.WriteCentred(23, " PRESS ANY KEY TO COMMENCE CONFIGURATION ", press);
  ui.WarningBeep();
  ui.WarningBeep();
  ui.Keys().ReadKey();
}

}  // namespace korvelt
