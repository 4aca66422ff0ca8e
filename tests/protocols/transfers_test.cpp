// RunTransfer on a call: the slot check, the file-name prompt, external programs, the log
// lines and errors, the automatic ZMODEM start, the screen's file name.
#include "protocols/transfers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "serial/call_fixture.h"
#include "transfer/transfer_status.h"

namespace korvelt {
namespace {

class TransferCall : public testing::CallFixture {
 protected:
  std::string directory = ::testing::TempDir() + "xfer_" + std::to_string(getpid()) + "/";
  bool logOn = true;
  SessionLog log{platform.clock, [this](ErrorNumber e, std::string_view t) { Report(e, t); }, logOn};
  ProtocolTable table;
  std::vector<std::tuple<int, std::string, int>> coded;
  Transfers transfers{TransferServices{
      callHost.line, ui, callHost.report, log, table,
      [this](ErrorNumber e, std::string_view t, int code) { coded.emplace_back(NumberOf(e), std::string(t), code); }}};

  void SetUp() override {
    std::filesystem::create_directories(directory + "up");
    std::filesystem::create_directories(directory + "down");
    settings.programPath = directory;
    settings.uploadPath = directory + "up/";
    settings.downloadPath = directory + "down/";
    table.FillBuiltIns();
    log.Open(directory + "KORVELT.LOG", false);
    port.OpenPortWithFifo(1, 2400, 'N', 8, 1);
  }
  void TearDown() override {
    if (chdir("/") != 0) {}
    std::filesystem::remove_all(directory);
  }
  void AddExternal(int slot, std::string upload, std::string download) {
    ProtocolEntry& entry = table.slots[static_cast<size_t>(slot)];
    entry.hotKey = 'Q';
    entry.name = "External";
    entry.upload = std::move(upload);
    entry.download = std::move(download);
    table.protocolCount = std::max(table.protocolCount, slot);
  }
  std::string LogText() {
    log.Close();
    auto data = ReadWholeFile(directory + "KORVELT.LOG");
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
};

TEST_F(TransferCall, UndefinedSlotsTransferNothing) {
  for (char letter : {'@', 'G', 'P'}) {
    EXPECT_EQ(transfers.RunTransfer(table.SlotOfLetter(letter), TransferDirection::kDownload), Transfers::kNotRun);
    EXPECT_EQ(transfers.RunTransfer(letter - '@', TransferDirection::kUpload), Transfers::kNotRun);
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(transfers.LastResult(), 0);
}

TEST_F(TransferCall, EscapeAtTheFileNamePromptRunsNothingAndLogsNothing) {
  TypeWhenShown("Enter the filename to be uploaded.", {keys::kEscape});
  EXPECT_EQ(transfers.RunTransfer(1, TransferDirection::kUpload), Transfers::kNotRun);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(coded.empty());
  EXPECT_EQ(LogText().find("pload"), std::string::npos);
  EXPECT_EQ(CurrentDirectory(), directory);
}

TEST_F(TransferCall, TheScreensFileNameIsOfferedAndThePathPutInFront) {
  platform.screen.WriteText(1, 20, "Sending file demo.zip (12 KB)", kWhiteOnBlack);
  AddExternal(7, "/bin/true *FNAME", "/bin/false *FNAME");
  TypeWhenShown("Enter the filename to be uploaded.", {keys::kEnter});
  EXPECT_EQ(transfers.RunTransfer(7, TransferDirection::kUpload), 0);
  EXPECT_NE(LogText().find(" - Upload [DEMO.ZIP]\r\n"), std::string::npos);
}

// An external program's files are logged as the built-in protocols log theirs: by name,
// with their bytes, the download's from what appeared in the download directory.
TEST_F(TransferCall, ExternalTransfersLogEachFileWithItsBytes) {
  std::ofstream(directory + "down/OLD.TXT") << "kept as it was";
  std::ofstream(directory + "up/DEMO.ZIP") << "0123456789abcdef";
  std::string program = directory + "receive";
  std::ofstream(program) << "#!/bin/sh\nprintf 0123456789 > ALLBYTES.BIN\nprintf xyz > second.txt\nprintf 1 > "
                            "\"$(printf 'A\\033[2J.TXT')\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  AddExternal(7, "/bin/true *FNAME", program);
  EXPECT_EQ(transfers.RunTransfer(7, TransferDirection::kDownload), 0);
  TypeWhenShown("Enter the filename to be uploaded.", {'D', 'E', 'M', 'O', '.', 'Z', 'I', 'P', keys::kEnter});
  EXPECT_EQ(transfers.RunTransfer(7, TransferDirection::kUpload), 0);
  std::string text = LogText();
  for (const char* expected :
       {" - Download [ALLBYTES.BIN]\r\n", " 10 bytes received at ", " - Download [second.txt]\r\n",
        " 3 bytes received at ", " - Upload [DEMO.ZIP]\r\n", " 16 bytes sent at "})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_NE(text.find(" - Download [A_[2J.TXT]"), std::string::npos);
  EXPECT_EQ(text.find("OLD.TXT"), std::string::npos);
  EXPECT_EQ(text.find("UNKNOWN FILE"), std::string::npos);
  EXPECT_EQ(text.find(directory), std::string::npos) << "names, not paths";
}

TEST_F(TransferCall, ExternalFailuresReportTheirCodeAndLog) {
  AddExternal(7, "/no/such/program *FNAME", "/bin/sh -c \"exit 3\"");
  TypeWhenShown("Enter the filename to be uploaded.", {'F', 'O', 'O', '.', 'Z', 'I', 'P', keys::kEnter});
  EXPECT_EQ(transfers.RunTransfer(7, TransferDirection::kUpload), Transfers::kProgramMissing);
  EXPECT_TRUE(Reported(31));
  ASSERT_EQ(coded.size(), 1u);
  EXPECT_EQ(coded[0], std::make_tuple(11, std::string("FOO.ZIP"), Transfers::kProgramMissing));
  // The words are split by KORVELT, without a shell: sh is given -c, "exit and 3".
  EXPECT_NE(transfers.RunTransfer(7, TransferDirection::kDownload), 0);
  ASSERT_EQ(coded.size(), 2u);
  EXPECT_EQ(std::get<1>(coded[1]), "FILE");
  std::string text = LogText();
  EXPECT_NE(text.find(" Attempt to upload " + directory + "up/FOO.ZIP failed!"), std::string::npos);
  EXPECT_NE(text.find(" Attempt to download failed!"), std::string::npos);
  EXPECT_EQ(transfers.LastResult(), std::get<2>(coded[1]));
}

TEST_F(TransferCall, ExternalProgramSeesTheCallsLine) {
  // The child's standard output is the call's line: what it writes reaches the modem.
  AddExternal(8, "/bin/echo hello-line", "/bin/true");
  table.protocolCount = 8;
  table.slots[7].name = "Unused";
  EXPECT_EQ(transfers.RunTransfer(8, TransferDirection::kUpload), 0);
  EXPECT_NE(modem->written.find("hello-line"), std::string::npos);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(TransferCall, TheLastBytesOfAnExternalProgramReachTheLineThoughItFlushesItsLine) {
  // A ZMODEM sender writes its last word ("OO"), drains and flushes its line, and exits:
  // the far end waits for that word, so none of it may be lost on the way.
  std::string program = directory + "last-word";
  {
    std::ofstream script(program);
    script << "#!/usr/bin/env python3\n"
              "import os, termios\n"
              "os.write(1, b'OO')\n"
              "try:\n"
              "    termios.tcdrain(1)\n"
              "    termios.tcflush(1, termios.TCIOFLUSH)\n"
              "except termios.error:\n"
              "    pass\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  AddExternal(7, program, "/bin/true");
  for (int run = 0; run < 10; ++run) {
    modem->written.clear();
    ASSERT_EQ(transfers.RunTransfer(7, TransferDirection::kUpload), 0);
    ASSERT_NE(modem->written.find("OO"), std::string::npos) << "run " << run;
  }
}

TEST_F(TransferCall, EscapeEndsAnExternalProgramThatNeverExits) {
  AddExternal(7, "/bin/sleep 600", "/bin/sleep 600");
  platform.keyboard.Press(keys::kEscape);
  int result = transfers.RunTransfer(7, TransferDirection::kDownload);
  EXPECT_NE(result, 0);
  ASSERT_EQ(coded.size(), 1u);
  EXPECT_EQ(std::get<0>(coded[0]), 12);
  EXPECT_TRUE(port.IsOpen());
}

// The internal transfer on a line that never answers, and one ended with ESC: the kit's
// code, the error window, #12 with the code, and the call's port taken back.
TEST_F(TransferCall, InternalTransferFailuresShowTheErrorWindowAndReport) {
  struct Case {
    std::vector<int> keys;
    int code;
  } cases[] = {{{}, ToInt(TransferCode::kTimedOut)}, {{keys::kEscape}, ToInt(TransferCode::kCancelledLocally)}};
  for (const Case& c : cases) {
    coded.clear();
    cues.clear();
    TypeWhenShown(" Protocol Download ", c.keys);
    TypeWhenShown("Error during processing (", {keys::kEnter});
    EXPECT_EQ(transfers.RunTransfer(kZmodemSlot, TransferDirection::kDownload), c.code);
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0], std::make_tuple(12, std::string("FILE"), c.code));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(CurrentDirectory(), directory);
  }
  EXPECT_FALSE(platform.speaker.Tones().empty());
}

// A name typed at the prompt (upper-cased as it is typed) finds the file whatever its
// case; a file that is not there is logged by its name.
TEST_F(TransferCall, AnUploadByTypedNameFindsTheFileWhateverItsCase) {
  { std::ofstream(directory + "up/lower.bin") << "some bytes"; }
  const struct {
    const char* typed;
    int code;
  } cases[] = {{"lower.bin", ToInt(TransferCode::kTimedOut)}, {"gone.bin", ToInt(TransferCode::kCannotOpenFile)}};
  for (const auto& c : cases) {
    coded.clear();
    std::vector<int> typed(c.typed, c.typed + std::strlen(c.typed));
    typed.push_back(keys::kEnter);
    TypeWhenShown("Enter the filename to be uploaded.", typed);
    TypeWhenShown("Error during processing (", {keys::kEnter});
    EXPECT_EQ(transfers.RunTransfer(kZmodemSlot, TransferDirection::kUpload), c.code) << c.typed;
  }
  const std::string text = LogText();
  EXPECT_NE(text.find(" WARNING - failed upload [GONE.BIN]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[]"), std::string::npos) << text;
}

TEST(FileNameOnScreen, FirstWordThatLooksLikeAFileNameFromTheBottomRow) {
  struct Case {
    std::vector<std::pair<int, std::string>> rows;
    std::string expected;
  } cases[] = {
      {{{3, "get file.zip now"}, {10, "Press . to go on"}}, "FILE.ZIP"},
      {{{10, "KORVELT version 2.00"}}, ""},
      {{{5, "a.b"}, {12, "(notes.txt) x.y"}}, "NOTES.TXT"},
      {{{12, "end. then more.txt"}}, "MORE.TXT"},
      {{{10, "ALLBYTES.BIN (206.9K)"}, {11, "206.9K  1.44MB  3.5 kb.  12.00"}}, "ALLBYTES.BIN"},
      {{{10, "Size 206.9K of ALLBYTES.BIN, 2.00 version"}}, "ALLBYTES.BIN"},
      {{{10, "2024.ZIP 1.2X v2.0"}}, "2024.ZIP"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ScreenBuffer screen;
    for (const auto& [row, text] : c.rows) screen.WriteText(1, row, text, kWhiteOnBlack);
    EXPECT_EQ(FileNameOnScreen(screen), c.expected);
  }
}

// A script's DOWNLOAD runs the session whose start the terminal saw just before: once it
// is over, that start begins no second transfer.
TEST_F(TransferCall, AZmodemStartSeenBeforeATransferStartsNoOther) {
  AddExternal(7, "/bin/true", "/bin/true");
  transfers.FeedReceived(
      "rz\r**\x18"
      "B0000000000000000",
      false);
  ASSERT_TRUE(transfers.ZmodemStartSeen());
  EXPECT_EQ(transfers.RunTransfer(7, TransferDirection::kDownload), 0);
  EXPECT_FALSE(transfers.ZmodemStartSeen());
}

TEST_F(TransferCall, BytesTheSessionHadNotYetShownGoToTheTransferNotToTheScreenAfterIt) {
  // A sender's start that reached the driver just before a script's DOWNLOAD belongs to
  // that transfer: left behind, it was shown afterwards and started a second download.
  modem->Say(
      "rz\r**\x18"
      "B00000000000000\r\x8a\x11");
  port.Service();
  uint8_t first = 0;
  ASSERT_TRUE(port.ReceiveByte(first));
  ASSERT_TRUE(port.ByteAvailable());
  TypeWhenShown(" Protocol Download ", {keys::kEscape});
  TypeWhenShown("Error during processing (", {keys::kEnter});
  EXPECT_EQ(transfers.RunTransfer(kZmodemSlot, TransferDirection::kDownload), ToInt(TransferCode::kCancelledLocally));
  EXPECT_FALSE(port.ByteAvailable());
}

// An automatic download clears what a script would otherwise match after it: the
// board's words before the download are not its words after it.
TEST_F(TransferCall, AnAutomaticDownloadClearsTheReceiveWindowAndTheStart) {
  int cleared = 0;
  transfers.Services().clearReceiveWindow = [&cleared] { ++cleared; };
  transfers.AutoZmodemCheck();
  EXPECT_EQ(cleared, 0) << "no start, no download";
  transfers.FeedReceived(
      "sending by ZMODEM\r\n**\x18"
      "B00000000000000\r\x8a\x11",
      false);
  TypeWhenShown(" Protocol Download ", {keys::kEscape});
  TypeWhenShown("Error during processing (", {keys::kEnter});
  transfers.AutoZmodemCheck();
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(transfers.ZmodemStartSeen());
}

}  // namespace
}  // namespace korvelt
