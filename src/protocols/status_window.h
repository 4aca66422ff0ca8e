// The internal transfer's status window: labels, values, progress bar, throughput and
// efficiency, drawn from the kit's status reports; and the error window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/screen_buffer.h"
#include "toolkit/colours.h"
#include "transfer/transfer_status.h"

namespace korvelt {

class TransferStatusWindow {
 public:
  static constexpr int kLeft = 10, kTop = 3, kRight = 69, kBottom = 21;
  static constexpr int kBarColumn = 28, kBarRow = 15, kBarWidth = 40;
  static constexpr uint8_t kLightShade = 176, kDarkShade = 178;

  TransferStatusWindow(ScreenBuffer& screen, const Colours& colours, const Clock& clock)
      : screen_(screen), colours_(colours), clock_(clock) {}

  // The first call draws the frame, the labels and the port values.
  void Show(const TransferStatus& status);

  // Figures as the window shows them, for the log lines too.
  static std::string TimeText(int64_t seconds);
  static int64_t TotalBlocks(const TransferStatus& status);
  static int64_t BlocksRemaining(const TransferStatus& status);
  static int DarkShades(const TransferStatus& status);
  // Characters per second since the start offset; 0 before any time has passed.
  static int64_t Throughput(const TransferStatus& status, int64_t elapsedTicks);
  static int Efficiency(int64_t throughput, long connectSpeed);
  int64_t ElapsedSeconds(const TransferStatus& status);

 private:
  void DrawFrame(const TransferStatus& status);
  void DrawDivider();
  void Value(int column, int row, const std::string& text, size_t width);
  void Number(int column, int row, int64_t value, bool blankWhenZero = false);
  void DrawProgress(const TransferStatus& status);

  ScreenBuffer& screen_;
  const Colours& colours_;
  const Clock& clock_;
  bool drawn_ = false;
  int shownStatus_ = -1;
  int64_t previousBytes_ = 0;
  // Uploads: the clock's seconds since midnight when the kit first reported elapsed time.
  int uploadStartSecond_ = -1;
};

// The error window for a code that is not plain status; waits for a key.
void ShowTransferError(ScreenBuffer& screen, const Colours& colours, int code, const std::function<int()>& readKey);

}  // namespace korvelt
