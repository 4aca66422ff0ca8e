// Writes the demo dialling directory: entries that dial the demo board through the
// built-in modem: the first with the script DEMO, one per display emulation, one for its
// busy line, and one that logs on by IEMSI with a demo session packet (KORVELT.IEM beside
// the directory, when missing). With --config it writes instead a first configuration
// for the demo directory: every default, and automatic ZMODEM on, so that the board's
// ZMODEM downloads start by themselves from the first session on. With --entries it
// writes a directory of ANSI entries at 38400 bit/s, each called CALLS times (0: never).
//
//   demo_directory FILE.PHN BOARD_PORT|DIAL_ADDRESS BUSY_PORT
//   demo_directory --config FILE.CFG
//   demo_directory --entries FILE.PHN NAME=NUMBER,CALLS...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "directory/directory_file.h"
#include "iemsi/iemsi_packet.h"
#include "platform/files.h"

namespace korvelt {
namespace {

class StderrHost : public DirectoryFileHost {
 public:
  void ReportError(ErrorNumber error, std::string_view text) override {
    std::fprintf(stderr, "demo_directory: error #%d %.*s\n", NumberOf(error), static_cast<int>(text.size()),
                 text.data());
    failed = true;
  }
  void ShowAdvisory(std::string_view, int) override {}
  bool failed = false;
};

DirectoryEntry DemoEntry(const Settings& settings, const std::string& name, const std::string& number,
                         uint8_t terminal) {
  DirectoryEntry entry = MakeBlankEntry(settings);
  SetField(entry.name, name);
  SetField(entry.number, number);
  entry.prefix = 1;  // ATDT
  entry.terminal = terminal;
  entry.dialTime = 30;
  entry.baud = 38400;
  entry.protocol = 'F';  // ZMODEM, preselected by PgUp and PgDn
  return entry;
}

// Packet 1: the user's name from the settings and the entry's password.
bool WriteDemoIemsiPackets(const std::string& programPath, StderrHost& host) {
  if (FileExists(ResolvePath(programPath + kIemsiFileName))) return true;
  IemsiPackets packets;
  IemsiPacket& demo = packets[0];
  demo.title = "KORVELT DEMO BOARD";
  demo.name = "*NAME";
  demo.location = "LOOPBACK";
  demo.password = "*PASSWORD";
  demo.flags = {1, 1, 1, 1, 1, 0, 1, 0};
  SaveIemsiPackets(programPath, packets,
                   [&host](ErrorNumber error, std::string_view text) { host.ReportError(error, text); });
  return !host.failed;
}

int Run(const std::string& file, const std::string& boardAddress, int busyPort) {
  Settings settings;
  ApplyDefaults(settings, std::filesystem::current_path().string());
  // A port number is the demo board's on loopback; anything else is dialled as it is.
  const bool portOnly = boardAddress.find_first_not_of("0123456789") == std::string::npos;
  const std::string board = portOnly ? "127.0.0.1:" + boardAddress : boardAddress;
  DirectoryList list;
  list.fileName = file;
  list.entries[0] = DemoEntry(settings, "KORVELT Demo Board (script)", board, 1);
  SetField(list.entries[0].script, "DEMO");  // SCRIPTS/DEMO.SPT logs on by itself
  SetField(list.entries[0].password, "demo");
  list.entries[1] = DemoEntry(settings, "KORVELT Demo Board (ANSI)", board, 1);
  list.entries[2] = DemoEntry(settings, "KORVELT Demo Board (Teletype)", board, 0);
  list.entries[3] = DemoEntry(settings, "KORVELT Demo Board (Avatar)", board, 2);
  list.entries[4] = DemoEntry(settings, "KORVELT Demo Board (VT52)", board, 3);
  list.entries[5] = DemoEntry(settings, "Demo Busy Line", "127.0.0.1:" + std::to_string(busyPort), 1);
  list.entries[5].dialTime = 20;
  list.entries[6] = DemoEntry(settings, "KORVELT Demo Board (IEMSI)", board, 1);
  list.entries[6].iemsiPacket = 1;
  SetField(list.entries[6].password, "SESAME");
  list.count = 7;
  StderrHost host;
  std::string programPath = std::filesystem::absolute(file).parent_path().string() + "/";
  return SaveDirectory(list, host) && WriteDemoIemsiPackets(programPath, host) ? 0 : 1;
}

int WriteEntries(const std::string& file, const std::vector<std::string>& named) {
  Settings settings;
  ApplyDefaults(settings, std::filesystem::current_path().string());
  DirectoryList list;
  list.fileName = file;
  for (const std::string& item : named) {
    size_t equals = item.find('='), comma = item.rfind(',');
    if (equals == std::string::npos || comma == std::string::npos || comma < equals || list.count >= kMaxEntries)
      return 2;
    DirectoryEntry& entry = list.entries[static_cast<size_t>(list.count++)];
    entry = DemoEntry(settings, item.substr(0, equals), item.substr(equals + 1, comma - equals - 1), 1);
    entry.calls = static_cast<uint16_t>(std::atoi(item.c_str() + comma + 1));
  }
  StderrHost host;
  return SaveDirectory(list, host) ? 0 : 1;
}

int WriteDemoConfiguration(const std::string& file) {
  Settings settings;
  ApplyDefaults(settings, std::filesystem::absolute(file).parent_path().string());
  settings.autoZmodem = true;
  std::vector<uint8_t> record(kConfigRecordSize, 0);
  EncodeSettings(settings, record);
  if (WriteFileReplacing(file, record) == WriteResult::kOk) return 0;
  std::fprintf(stderr, "demo_directory: cannot write %s\n", file.c_str());
  return 1;
}

}  // namespace
}  // namespace korvelt

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--config") return korvelt::WriteDemoConfiguration(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "--entries")
    return korvelt::WriteEntries(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: demo_directory FILE.PHN BOARD_PORT BUSY_PORT\n       demo_directory --config FILE.CFG\n"
                 "       demo_directory --entries FILE.PHN NAME=NUMBER,CALLS...\n");
    return 2;
  }
  return korvelt::Run(argv[1], argv[2], std::atoi(argv[3]));
}
