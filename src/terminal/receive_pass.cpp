// The received-data pass: the bytes the line brought, through their consumers in order.
#include "terminal/receive_pass.h"

#include <algorithm>

#include "terminal/raw_log.h"

namespace korvelt {

// A CR ends the line for the scroll-back.
void ScrollBackLine::Add(std::string_view shown) {
  for (size_t cr; (cr = shown.find('\r')) != std::string_view::npos; shown.remove_prefix(cr + 1)) {
    Append(shown.substr(0, cr));
    End();
  }
  Append(shown);
}

void ScrollBackLine::Append(std::string_view text) {
  while (!text.empty() && text_.size() < kMaxLength) {
    if (text.front() == '\n') {  // mostly the LF of a CR LF: no search for it
      text.remove_prefix(1);
      continue;
    }
    std::string_view room = text.substr(0, kMaxLength - text_.size());
    size_t lineFeed = room.find('\n');
    text_.append(room.substr(0, lineFeed));
    text.remove_prefix(lineFeed == std::string_view::npos ? room.size() : lineFeed + 1);
  }
}

void ScrollBackLine::End() {
  scrollBack_.Add(text_);
  text_.clear();
}

ReceivePass::ReceivePass(SerialPort& port, EventLoop& events, const Clock& clock, Emulator& emulator,
                         IemsiWindow& iemsi, SessionSwitches& switches, ReceiveSinks sinks)
    : port_(port),
      events_(events),
      clock_(clock),
      emulator_(emulator),
      iemsi_(iemsi),
      switches_(switches),
      sinks_(sinks),
      scrollBackLine_(sinks.scrollBack) {
  EmulationHooks& hooks = emulator_.Hooks();
  hooks.rawLog = [this](std::string_view bytes, bool insideSequence) { RawLog(bytes, insideSequence); };
  hooks.record = [this](std::string_view shown, bool toCurrentLine) { Shown(shown, toCurrentLine); };
  hooks.lineEnd = [this] { LineEnd(); };
}

void ReceivePass::Take(bool carrier) {
  carrier_ = carrier;
  TakeUpTo(kPassLimit, false);
}

void ReceivePass::TakeRestOfCall() {
  carrier_ = true;
  bool waited = false;
  for (size_t rest = port_.CallBytesWaiting(); rest > 0;) {
    TakeUpTo(rest, true);
    size_t left = port_.CallBytesWaiting();
    if (left >= rest) {
      if (waited) break;
      // Bytes still on their way from the line into the ring: one pass of the driver.
      events_.Delay(1);
      waited = true;
    } else {
      waited = false;
    }
    rest = left;
  }
  carrier_ = false;
  events_.Delay(1);  // what the modem says as the call ends
  afterCall_ = true;
  TakeUpTo(kPassLimit, true);
  afterCall_ = false;
}

void ReceivePass::TakeUpTo(size_t limit, bool untilEmpty) {
  SessionRecorders& recorders = sinks_.recorders;
  capturing_ = recorders.Recording();
  emulator_.SetRawLogging(recorders.RawLogging() && carrier_ && !switches_.ringSeen);
  dataArrived_ = false;
  iemsi_.Keep(clock_.MonotonicMs());
  uint8_t chunk[4096];
  size_t taken = 0;
  bool more = untilEmpty || port_.ByteAvailable();
  while (more && taken < limit) {
    size_t n = port_.ReceiveBytes(chunk, std::min(sizeof chunk, limit - taken));  // refills an empty ring
    if (n == 0) break;
    taken += n;
    Feed(chunk, n);
    dataArrived_ = true;
  }
  if (port_.RingIndicator()) switches_.ringSeen = true;
}

// The consumers of the bytes as they came from the line. The raw log takes them from the
// emulation, which hands on every byte it reads; bytes IEMSI takes are neither logged nor
// shown.
void ReceivePass::Feed(const uint8_t* bytes, size_t count) {
  sinks_.transfers.FeedReceived(std::string_view(reinterpret_cast<const char*>(bytes), count), switches_.localEcho);
  size_t runStart = 0;
  for (size_t i = 0; i < count && !iemsi_.Over(); ++i) {
    if (!iemsi_.Feed(bytes[i])) continue;
    Show(bytes + runStart, i - runStart);
    runStart = i + 1;
  }
  iemsi_.EndIfDone();
  Show(bytes + runStart, count - runStart);
  modemLineEnd_ = false;
}

void ReceivePass::Show(const uint8_t* bytes, size_t count) {
  if (count > 0) emulator_.Feed(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

void ReceivePass::RawLog(std::string_view bytes, bool insideSequence) {
  // The line feed that ends the modem's CONNECT line is the modem's, not the board's.
  if (modemLineEnd_ && !bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  modemLineEnd_ = false;
  sinks_.recorders.RawLogBytes(RawLoggedBytes(bytes, insideSequence, rawLogChanged_));
}

// The consumers of what the emulation showed, in their order.
void ReceivePass::Shown(std::string_view shown, bool toCurrentLine) {
  sinks_.script.FeedReceived(shown);
  if (afterCall_) return ModemWordsAfterCall(shown, toCurrentLine);
  if (capturing_) sinks_.recorders.CaptureWrite(shown);
  if (switches_.printerCapture) sinks_.recorders.PrinterWrite(shown);
  if (toCurrentLine) scrollBackLine_.Add(shown);
}

// A CR shown as CR LF with add line feeds on.
void ReceivePass::LineEnd() {
  scrollBackLine_.End();
  sinks_.recorders.CaptureLineEnd();
}

// What the modem says once the call is over is not the board's and stays out of the
// scroll-back; its first CR still ends the board's last line.
void ReceivePass::ModemWordsAfterCall(std::string_view shown, bool toCurrentLine) {
  if (toCurrentLine && !scrollBackLine_.Text().empty() && shown.find('\r') != std::string_view::npos)
    scrollBackLine_.End();
}

}  // namespace korvelt
