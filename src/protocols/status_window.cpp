// The internal transfer's status window: labels, values, progress bar, throughput and
// efficiency, drawn from the kit's status reports; and the error window.
#include "protocols/status_window.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"
#include "toolkit/box.h"

namespace korvelt {
namespace {

constexpr int kLabelLeft = 12, kLabelRight = 43, kValueLeft = 28, kValueRight = 60;
constexpr int kDividerRow = 17;
constexpr size_t kNumberWidth = 8, kTimeWidth = 14, kNameWidth = 12;
constexpr int kSecondsPerDay = 86400;

std::string LeftIn(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

int64_t TicksToSeconds(int64_t ticks) { return static_cast<int64_t>(ticks / kTicksPerSecond); }

// The figure in full when it fits the field, else in the smallest of K, M, G and T
// (1024 each) that fits, rounded down: 2147483648 is "2097152K" in 8 columns.
std::string FittedNumber(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  for (char unit : {'K', 'M', 'G', 'T'}) {
    if (text.size() <= width) break;
    value /= 1024;
    text = std::to_string(value) + unit;
  }
  return text;
}

}  // namespace

std::string TransferStatusWindow::TimeText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

int64_t TransferStatusWindow::TotalBlocks(const TransferStatus& status) {
  if (status.fileSize <= 0 || status.blockSize <= 0) return 0;
  return status.fileSize / status.blockSize + 1;
}

int64_t TransferStatusWindow::BlocksRemaining(const TransferStatus& status) {
  if (status.blockSize <= 0) return 0;
  return (status.BytesRemaining() + status.blockSize - 1) / status.blockSize;
}

int TransferStatusWindow::DarkShades(const TransferStatus& status) {
  if (status.fileSize <= 0) return 0;
  double done = 1.0 - static_cast<double>(status.BytesRemaining()) / static_cast<double>(status.fileSize);
  return std::clamp(static_cast<int>(kBarWidth * done), 0, kBarWidth);
}

int64_t TransferStatusWindow::Throughput(const TransferStatus& status, int64_t elapsedTicks) {
  if (elapsedTicks <= 0) return 0;
  return static_cast<int64_t>((status.bytesTransferred - status.startOffset) / (elapsedTicks / kTicksPerSecond));
}

int TransferStatusWindow::Efficiency(int64_t throughput, long connectSpeed) {
  if (connectSpeed <= 0) return 0;
  double percent = static_cast<double>(throughput) / (connectSpeed / 10.0) * 100.0;
  return static_cast<int>(std::min(percent, 100.0));
}

int64_t TransferStatusWindow::ElapsedSeconds(const TransferStatus& status) {
  int64_t kitSeconds = TicksToSeconds(status.ElapsedTicks());
  if (!status.upload) return kitSeconds;
  if (status.ElapsedTicks() == 0) return 0;
  int now = clock_.SecondsSinceMidnight();
  if (uploadStartSecond_ < 0) uploadStartSecond_ = now;
  int seconds = now - uploadStartSecond_;
  return seconds < 0 ? seconds + kSecondsPerDay : seconds;
}

void TransferStatusWindow::Value(int column, int row, const std::string& text, size_t width) {
  screen_.WriteText(column, row, LeftIn(text, width), colours_.Input());
}

void TransferStatusWindow::Number(int column, int row, int64_t value, bool blankWhenZero) {
  Value(column, row, blankWhenZero && value == 0 ? std::string() : FittedNumber(value, kNumberWidth), kNumberWidth);
}

void TransferStatusWindow::DrawDivider() {
  struct Line {
    uint8_t left, line, right;
  };
  static constexpr Line kLines[] = {{195, 196, 180}, {204, 205, 185}, {199, 196, 182}, {198, 205, 181}};
  int style = colours_.boxStyle;
  if (style < 1 || style > 4) return;
  const Line& line = kLines[style - 1];
  uint8_t attribute = colours_.Border();
  screen_.WriteText(kLeft, kDividerRow, std::string(1, static_cast<char>(line.left)), attribute);
  screen_.WriteText(kLeft + 1, kDividerRow, std::string(kRight - kLeft - 1, static_cast<char>(line.line)), attribute);
  screen_.WriteText(kRight, kDividerRow, std::string(1, static_cast<char>(line.right)), attribute);
}

void TransferStatusWindow::DrawFrame(const TransferStatus& status) {
  uint8_t border = colours_.Border();
  int style = colours_.boxStyle;
  DrawFilledBox(screen_, kLeft, kTop, kRight, kBottom, border, style);
  DrawBoxTitle(screen_, kLeft, kTop, kRight, status.upload ? " Protocol Upload " : " Protocol Download ", border,
               style);
  DrawBoxTitle(screen_, kLeft, kBottom, kRight, " PRESS ESCAPE TO ABORT TRANSFER ", border, style);
  DrawDivider();
  const std::string done = status.upload ? "sent:" : "received:";
  const std::pair<int, const char*> left[] = {
      {4, "Protocol:"},     {5, "Block check:"}, {6, "File name:"},     {7, "File size:"},       {8, "Block size:"},
      {9, "Total blocks:"}, {11, "Est. time:"},  {12, "Elapsed time:"}, {13, "Remaining time:"}, {15, "Progress:"},
      {16, "Status:"},      {18, "Baud:"},       {19, "DataBits:"},     {20, "Sfw Flow:"}};
  const std::pair<int, std::string> right[] = {{4, "Bytes " + done},     {5, "Bytes remaining:"}, {6, "Blocks " + done},
                                               {7, "Blocks remaining:"}, {8, "Block errors:"},    {9, "Total errors:"},
                                               {11, "Throughput:"},      {12, "Efficiency:"},     {18, "StopBits:"},
                                               {19, "Parity:"},          {20, "Hdw Flow:"}};
  uint8_t label = colours_.Prompt();
  for (const auto& [row, text] : left) screen_.WriteText(kLabelLeft, row, text, label);
  for (const auto& [row, text] : right) screen_.WriteText(kLabelRight, row, text, label);
  const LineSettings& line = status.line;
  Number(kValueLeft, 18, line.parameters.speed);
  Number(kValueLeft, 19, line.parameters.dataBits);
  Value(kValueLeft, 20, line.softwareFlow ? "On " : "Off", 3);
  Number(kValueRight, 18, line.parameters.stopBits);
  Value(kValueRight, 19, std::string(ParityName(ParityNumber(line.parameters.parity))), 5);
  Value(kValueRight, 20, line.hardwareFlow ? "On " : "Off", 3);
  drawn_ = true;
}

void TransferStatusWindow::DrawProgress(const TransferStatus& status) {
  if (status.bytesTransferred == 0 || status.bytesTransferred < previousBytes_)
    screen_.WriteText(kBarColumn, kBarRow, std::string(kBarWidth, static_cast<char>(kLightShade)), colours_.Input());
  previousBytes_ = status.bytesTransferred;
  int dark = DarkShades(status);
  if (dark > 0)
    screen_.WriteText(kBarColumn, kBarRow, std::string(dark, static_cast<char>(kDarkShade)), colours_.Input());
}

void TransferStatusWindow::Show(const TransferStatus& status) {
  if (!drawn_) DrawFrame(status);
  Value(kValueLeft, 4, std::string(KitProtocolName(static_cast<int>(status.protocol))), kNameWidth);
  Value(kValueLeft, 5, std::string(BlockCheckName(static_cast<int>(status.blockCheck))), 9);
  Value(kValueLeft, 6, UpperCased(status.fileName).substr(0, kNameWidth), kNameWidth);
  Number(kValueLeft, 7, status.fileSize, true);
  Number(kValueLeft, 8, status.blockSize);
  Number(kValueLeft, 9, TotalBlocks(status), true);
  Value(kValueLeft, 11, TimeText(TicksToSeconds(status.EstimatedTicks(status.fileSize))), kTimeWidth);
  int64_t elapsed = ElapsedSeconds(status);
  Value(kValueLeft, 12, TimeText(elapsed), kTimeWidth);
  Value(kValueLeft, 13, TimeText(TicksToSeconds(status.EstimatedTicks(status.BytesRemaining()))), kTimeWidth);
  Number(kValueRight, 4, status.bytesTransferred);
  Number(kValueRight, 5, status.BytesRemaining(), true);
  Number(kValueRight, 6, status.blocksTransferred);
  Number(kValueRight, 7, BlocksRemaining(status), true);
  Number(kValueRight, 8, status.blockErrors);
  Number(kValueRight, 9, status.totalErrors);
  DrawProgress(status);
  if (status.statusCode != shownStatus_) {
    shownStatus_ = status.statusCode;
    Value(kValueLeft, 16, std::string(TransferCodeMessage(status.statusCode)).substr(0, 40), 40);
  }
  int64_t ticks = status.upload ? static_cast<int64_t>(elapsed * kTicksPerSecond) : status.ElapsedTicks();
  int64_t cps = Throughput(status, ticks);
  Value(59, 11, std::to_string(cps) + " CPS", 9);
  char efficiency[16];
  std::snprintf(efficiency, sizeof efficiency, "%7d%%", Efficiency(cps, status.line.connectSpeed));
  Value(kValueRight, 12, efficiency, 8);
}

void ShowTransferError(ScreenBuffer& screen, const Colours& colours, int code, const std::function<int()>& readKey) {
  if (code % 10000 == 0 || IsPlainStatus(code)) return;
  ScreenBuffer::Saved under = screen.Save();
  uint8_t attribute = colours.Advisory();
  DrawFilledBox(screen, 1, 23, 80, 25, attribute, colours.boxStyle);
  DrawBoxTitle(screen, 1, 25, 80, " Press any key to continue ", attribute, colours.boxStyle);
  std::string text =
      "Error during processing (" + std::to_string(code) + "): " + std::string(TransferCodeMessage(code));
  screen.WriteText(2, 24, text.substr(0, 78), attribute);
  readKey();
  screen.WriteText(2, 24, std::string(78, ' '), attribute);
  screen.Restore(under);
}

}  // namespace korvelt
