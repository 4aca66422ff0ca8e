// The received-data pass: the bytes the line brought, through their consumers in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/platform.h"
#include "serial/dialler.h"
#include "terminal/emulation.h"
#include "terminal/iemsi_window.h"
#include "terminal/session_parts.h"

namespace korvelt {

// The received line for the scroll-back: the characters since the last CR, LFs left out,
// its first kMaxLength kept.
class ScrollBackLine {
 public:
  static constexpr size_t kMaxLength = 80;

  explicit ScrollBackLine(SessionScrollBack& scrollBack) : scrollBack_(scrollBack) {}
  void Add(std::string_view shown);
  // The line goes to the scroll-back and a new one starts.
  void End();
  const std::string& Text() const { return text_; }

 private:
  void Append(std::string_view text);

  SessionScrollBack& scrollBack_;
  std::string text_;
};

// The consumers of received data besides the emulation.
struct ReceiveSinks {
  SessionTransfers& transfers;  // the automatic download's start
  SessionRecorders& recorders;  // raw log, capture, printer
  SessionScript& script;        // the receive window
  SessionScrollBack& scrollBack;
};

// One pass of received data. A run of bytes from the line reaches its consumers in this
// order:
//   the automatic download's detector  the bytes as they came (Feed)
//   the IEMSI detector                 the bytes it takes go no further (Feed)
//   the raw log                        every byte the emulation reads, as it reads it
//   the emulation                      the screen
//   the receive window                 what the emulation showed (Shown)
//   the capture                        (Shown)
//   the printer                        (Shown)
//   the scroll-back line               (Shown)
// Consumers take runs of bytes, as long as the emulation's handling allows; one that is
// off is passed over for the whole run. A recorder of shown text is one more line in Shown.
class ReceivePass {
 public:
  // A pass takes at most this much of a stream, so that keys are still read while a board
  // sends without pause.
  static constexpr size_t kPassLimit = 64 * 1024;

  ReceivePass(SerialPort& port, EventLoop& events, const Clock& clock, Emulator& emulator, IemsiWindow& iemsi,
              SessionSwitches& switches, ReceiveSinks sinks);
  ReceivePass(const ReceivePass&) = delete;
  ReceivePass& operator=(const ReceivePass&) = delete;

  // What the receive ring holds, up to kPassLimit; carrier is the line's state now.
  void Take(bool carrier);
  // After the carrier has gone: the call's last bytes, shown and recorded as in the call,
  // then what the modem says, shown only.
  void TakeRestOfCall();
  // The carrier as seen at the start of the last pass (or as the call's start or end set it).
  bool Carrier() const { return carrier_; }
  void SetCarrier(bool on) { carrier_ = on; }
  bool DataArrived() const { return dataArrived_; }
  // The LF after the modem's CONNECT line may come with the board's first bytes; it is
  // the modem's and stays out of the raw log.
  void SkipModemLineEnd() { modemLineEnd_ = true; }
  const std::string& CurrentLine() const { return scrollBackLine_.Text(); }

 private:
  // untilEmpty: past an empty ring, what the line holds is taken too.
  void TakeUpTo(size_t limit, bool untilEmpty);
  void Feed(const uint8_t* bytes, size_t count);
  void Show(const uint8_t* bytes, size_t count);
  void RawLog(std::string_view bytes, bool insideSequence);
  void Shown(std::string_view shown, bool toCurrentLine);
  void LineEnd();
  void ModemWordsAfterCall(std::string_view shown, bool toCurrentLine);

  SerialPort& port_;
  EventLoop& events_;
  const Clock& clock_;
  Emulator& emulator_;
  IemsiWindow& iemsi_;
  SessionSwitches& switches_;
  ReceiveSinks sinks_;
  ScrollBackLine scrollBackLine_;
  std::string rawLogChanged_;
  bool carrier_ = false;
  bool dataArrived_ = false;
  bool capturing_ = false;     // the recorders' answer at the start of this pass
  bool afterCall_ = false;     // the modem's own words after a call: not recorded
  bool modemLineEnd_ = false;  // the LF after the modem's CONNECT line may come first
};

}  // namespace korvelt
