// RunTransfer on a call: the slot check, the file-name prompt, external programs, the log
// lines and errors, the automatic ZMODEM start, the screen's file name.
#include "protocols/transfers.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  Transfers transfers{TransferServices{line, log, table, [this](ErrorNumber e, std::string_view t, int code) {
                                         coded.emplace_back(NumberOf(e), std::string(t), code);
                                       }}};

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
  EXPECT_NE(LogText().find(" + Upload [" + directory + "up/DEMO.ZIP]"), std::string::npos);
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

TEST(FileNameOnScreen, FirstQualifyingDotFromTheBottomRow) {
  struct Case {
    std::vector<std::pair<int, std::string>> rows;
    std::string expected;
  } cases[] = {
      {{{3, "get file.zip now"}, {10, "Press . to go on"}}, "FILE.ZIP"},
      {{{10, "KORVELT version 2.00"}}, ""},
      {{{5, "a.b"}, {12, "(notes.txt) x.y"}}, "NOTES.TXT"},
      {{{12, "end. then more.txt"}}, ""},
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
      "B0000000000000000");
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

TEST_F(TransferCall, ZmodemStartSequenceIsSeenAcrossPieces) {
  transfers.FeedReceived("rz\r**\x18");
  EXPECT_FALSE(transfers.ZmodemStartSeen());
  transfers.FeedReceived("B0000000000000000");
  EXPECT_TRUE(transfers.ZmodemStartSeen());
  Transfers other{TransferServices{line, log, table, {}}};
  other.FeedReceived(
      "\x18"
      "B01");
  EXPECT_FALSE(other.ZmodemStartSeen());
}

// The start is looked for a run at a time: found wherever the runs split it, and near
// misses (a ZDLE before other bytes, a start cut short) are not taken for it.
TEST_F(TransferCall, ZmodemStartIsFoundAtEverySplitAndNearMissesAreNot) {
  const struct {
    std::string stream;
    bool start;
  } cases[] = {
      {std::string("text \x18\x18"
                   "B01 \x18"
                   "B0 more **\x18"
                   "B00000000000000\r\x8a\x11"),
       true},
      {std::string("\x18"
                   "B00"),
       true},
      {std::string("text \x18\x18"
                   "B01 \x18"
                   "B0x \x18"
                   "B\x18"
                   "B0 \x18"
                   "A00 B00 \x18"),
       false},
  };
  for (const auto& c : cases) {
    for (size_t first = 0; first <= c.stream.size(); ++first) {
      for (size_t second = first; second <= c.stream.size(); ++second) {
        Transfers fed{TransferServices{line, log, table, {}}};
        std::string_view bytes(c.stream);
        fed.FeedReceived(bytes.substr(0, first));
        fed.FeedReceived(bytes.substr(first, second - first));
        fed.FeedReceived(bytes.substr(second));
        ASSERT_EQ(fed.ZmodemStartSeen(), c.start) << "split at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace korvelt
