// The status window's values from a recorded sequence of kit status reports.
#include "protocols/status_window.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace korvelt {
namespace {

class StatusWindow : public ::testing::Test {
 protected:
  FakePlatform platform;
  Colours colours;
  TransferStatusWindow window{platform.screen, colours, platform.clock};

  std::string At(int column, int row, size_t width) const {
    return platform.screen.RowText(row).substr(static_cast<size_t>(column - 1), width);
  }
  int Count(int row, uint8_t shade) const {
    std::string bar =
        At(TransferStatusWindow::kBarColumn, TransferStatusWindow::kBarRow, TransferStatusWindow::kBarWidth);
    return static_cast<int>(std::count(bar.begin(), bar.end(), static_cast<char>(shade)));
  }
  TransferStatus Status(int64_t size, int64_t done, int64_t ms) {
    TransferStatus s;
    s.protocol = KitProtocol::kZmodem;
    s.blockCheck = BlockCheck::kCrc32;
    s.fileName = "demo.zip";
    s.fileSize = size;
    s.bytesTransferred = done;
    s.blockSize = 1024;
    s.fileStartMs = 1000;
    s.nowMs = 1000 + ms;
    s.line.connectSpeed = 9600;
    s.line.parameters.speed = 38400;
    s.statusCode = ToInt(TransferCode::kTransferring);
    return s;
  }
};

TEST_F(StatusWindow, ProgressBarAtZeroHalfAndAfterARestart) {
  window.Show(Status(4000, 0, 0));
  EXPECT_NE(platform.screen.RowText(3).find(" Protocol Download "), std::string::npos);
  EXPECT_NE(platform.screen.RowText(21).find(" PRESS ESCAPE TO ABORT TRANSFER "), std::string::npos);
  EXPECT_EQ(Count(15, TransferStatusWindow::kLightShade), 40);
  EXPECT_EQ(At(28, 4, 6), "Zmodem");
  EXPECT_EQ(At(28, 6, 8), "DEMO.ZIP");
  EXPECT_EQ(At(28, 9, 8), "4       ");  // 4000 / 1024 + 1
  EXPECT_EQ(At(28, 18, 8), "38400   ");
  window.Show(Status(4000, 2000, 1000));
  EXPECT_EQ(Count(15, TransferStatusWindow::kDarkShade), 20);
  EXPECT_EQ(At(60, 7, 8), "2       ");    // 2000 bytes left in 1024-byte blocks
  window.Show(Status(4000, 1000, 2000));  // the sender went back to an earlier position
  EXPECT_EQ(Count(15, TransferStatusWindow::kDarkShade), 10);
  EXPECT_EQ(Count(15, TransferStatusWindow::kLightShade), 30);
}

TEST_F(StatusWindow, ThroughputAndEfficiency) {
  window.Show(Status(100000, 0, 0));
  window.Show(Status(100000, 48000, 100 * 1000 / 2));  // 48000 bytes in 50 s = 960 CPS
  EXPECT_EQ(At(59, 11, 9), "960 CPS  ");
  EXPECT_EQ(At(60, 12, 8), "    100%");
  TransferStatus slow = Status(100000, 24000, 50 * 1000);
  window.Show(slow);
  EXPECT_EQ(At(59, 11, 9), "480 CPS  ");
  EXPECT_EQ(At(60, 12, 8), "     50%");
  slow.line.connectSpeed = 0;
  window.Show(slow);
  EXPECT_EQ(At(60, 12, 8), "      0%");
}

// Waiting for the first file, long after the machine started: no time has passed yet.
TEST_F(StatusWindow, BeforeTheFirstFileNoTimeHasPassed) {
  TransferStatus waiting;
  waiting.nowMs = 10'000'000;
  waiting.statusCode = ToInt(TransferCode::kWaiting);
  window.Show(waiting);
  EXPECT_EQ(At(28, 12, 6), "0:00  ");
  EXPECT_EQ(At(59, 11, 9), "0 CPS    ");
}

TEST_F(StatusWindow, EmptyFileAndBlockCounts) {
  window.Show(Status(0, 0, 0));
  EXPECT_EQ(At(28, 7, 8), "        ");
  EXPECT_EQ(At(28, 9, 8), "        ");
  EXPECT_EQ(Count(15, TransferStatusWindow::kDarkShade), 0);
  struct Case {
    int64_t size;
    int64_t blocks;
  } cases[] = {{1030, 2}, {1024, 2}, {1, 1}};
  for (const Case& c : cases) EXPECT_EQ(TransferStatusWindow::TotalBlocks(Status(c.size, 0, 0)), c.blocks) << c.size;
}

// Sizes that do not fit the 8-column fields are shown in K, M or G, never cut.
TEST_F(StatusWindow, LargeSizesFitTheirFields) {
  const struct {
    int64_t size;
    const char* shown;
  } cases[] = {{99'999'999, "99999999"},
               {100'000'000, "97656K  "},
               {2'147'483'648, "2097152K"},
               {int64_t{1} << 40, "1048576M"},
               {int64_t{1} << 50, "1048576G"}};
  for (const auto& c : cases) {
    window.Show(Status(c.size, 0, 0));
    EXPECT_EQ(At(28, 7, 8), c.shown) << c.size;  // File size
    EXPECT_EQ(At(60, 5, 8), c.shown) << c.size;  // Bytes remaining
  }
}

TEST_F(StatusWindow, UploadElapsedTimeAcrossMidnight) {
  platform.clock.SetDateTime(2026, 12, 21, 23, 59, 50);
  TransferStatus up = Status(100000, 0, 0);
  up.upload = true;
  window.Show(up);  // the kit has reported no time yet
  up.nowMs += 1000;
  window.Show(up);
  platform.clock.SetDateTime(2026, 12, 22, 0, 0, 20);
  up.nowMs += 30000;
  window.Show(up);
  EXPECT_EQ(At(28, 12, 5), "0:30 ");
  EXPECT_NE(platform.screen.RowText(4).find("Bytes sent:"), std::string::npos);
}

}  // namespace
}  // namespace korvelt
