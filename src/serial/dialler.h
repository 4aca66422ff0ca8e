// The modem dialler: the call in progress, the busy list, modem replies, the connect
// speed rule, the connect chime, hang-up, and DialEntry with its screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "automation/key_reader.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "serial/serial_port.h"
#include "toolkit/ui.h"

namespace korvelt {

// The busy responses: 8 slots of up to 15 characters; empty slots never match.
using BusyList = std::array<std::string, 8>;
BusyList BuildBusyList(std::string_view busyStrings);
// Whether a non-empty slot occurs in the line.
bool IsBusyResponse(const BusyList& busy, std::string_view line);

// 300, then the speed of each of connect strings 1..10 that occurs in the line; the last
// match wins ("CONNECT 12000" holds "CONNECT 1200" and gives 12000).
uint16_t DeduceConnectSpeed(std::string_view connectLine, const std::array<std::string, 11>& connectStrings);
// The speed of connect string i (0..10).
uint16_t ConnectStringSpeed(int index);
// The part of a connect line from "CONNECT" up to its first CR; empty without "CONNECT".
std::string CutConnectLine(std::string_view line);

// The text with the Mercury access codes taken out and " (USING MERCURY)" appended.
std::string MercuryDisplayText(std::string_view text, std::string_view mercuryPrefix);
// The number as dialled: the field's NULs removed, a leading M replaced by the prefix.
std::string NumberToDial(std::string_view storedNumber, std::string_view mercuryPrefix);

// The connect chime: eight tones of 150 ms, each started when the one before is over, so
// that the caller goes on serving the line while it plays.
class ConnectChime {
 public:
  static constexpr int kToneMs = 150;
  static constexpr std::array<int, 8> kTonesHz = {880, 1040, 1311, 1040, 880, 1040, 1311, 1040};

  void Start(int64_t nowMs);
  // Starts each tone whose time has come.
  void Step(Speaker& speaker, int64_t nowMs);
  // Milliseconds until the next tone is due (0: now); -1 when none is to come.
  int MsUntilNext(int64_t nowMs) const;

 private:
  size_t next_ = kTonesHz.size();
  int64_t dueMs_ = 0;
};

// How a call ended, as the auto dialler reads it after DialEntry.
enum class DialResult : uint8_t {
  kNone = 0,
  // The session hung up: no data for the auto dialler's idle limit, or the script's
  // auto-dialler time-out.
  kHalted = 3,
  // The call was abandoned (ESC) or the modem failed to take its commands.
  kFailed = 4,
  // The auto dialler's maximum connection time was exceeded.
  kTimeExceeded = 6,
};

// The call in progress, for the parts of the program that are not handed the entry.
struct CallState {
  DirectoryEntry currentCall;
  // The last response read from the modem (at most 255 characters).
  std::string modemLine;
  uint16_t connectSpeed = 300;
  // Written by the dialler and the session only while the auto dialler runs.
  DialResult dialResult = DialResult::kNone;
  bool autoDialActive = false;
  // The longest call the auto dialler allows the record being dialled, in seconds (0: none
  // set).
  int32_t autoDialMaxSeconds = 0;
  // A script's MIN found the connect speed too low: the auto dialler calls again.
  bool minimumSpeedFailed = false;
  // IEMSI processing of the last call ended (negotiated, given up or its minute over):
  // its packet number is 0 from then on, though the entry keeps its own.
  bool iemsiEnded = false;
  // The call's IEMSI packet number as the diagnostic report gives it.
  uint8_t IemsiPacketNumber() const { return iemsiEnded ? 0 : currentCall.iemsiPacket; }
};

// Everything the dialler and the session reach: the machine, the screens, the port, the
// key reader and the modem strings.
struct LineServices {
  Platform& platform;
  Ui& ui;
  Settings& settings;
  SerialPort& port;
  KeyReader& keys;
  ErrorReporter report;
  // ExpandKeyTokens with the program's settings.
  std::function<std::string(std::string_view)> expand;
  CallState& call;
  // The password of the entry being called, without its NULs.
  std::string& currentPassword;
  // The scroll-back buffer's line input (the connect line goes there); empty: none.
  std::function<void(std::string_view line)> addScrollBackLine = {};

  int64_t NowMs() const { return platform.GetClock().MonotonicMs(); }
  bool Carrier() { return port.CarrierDetect(settings.portNumber); }
};

// Reads one modem response: waits for a byte, skips NUL, CR and LF, then takes bytes up
// to a CR (not stored) or until none is waiting, or, given lineEndByMs, until then. The
// wait ends at deadlineMs (-1: none) and whenever interrupted() says so; false when no
// response began.
bool ReadModemLine(LineServices& line, std::string& modemLine, int64_t deadlineMs = -1,
                   const std::function<bool()>& interrupted = {}, int64_t lineEndByMs = -1);

// Ends any call on the line: DTR dropped and the hang-up string sent, up to 10 attempts.
void HangUp(LineServices& line);

// Opens the port again with the line parameters of the current call (after a transfer or
// a child program); error #17 with the port number when it cannot be opened.
void ReopenCallPort(LineServices& line);

// What runs once the modem has connected (the terminal session).
class OnLineSession {
 public:
  virtual ~OnLineSession() = default;
  virtual void ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int slot, TagSet& tags,
                                bool& redialFlag) = 0;
};

// What the dialler hands the IEMSI negotiation: the entry's packet before the call, and
// each modem response while it dials. Does nothing until the negotiation is there.
class DiallerIemsi {
 public:
  virtual ~DiallerIemsi() = default;
  virtual void PrepareForCall(const DirectoryEntry&) {}
  virtual void FeedModemLine(std::string_view) {}
};

class ModemDialler : public Dialler {
 public:
  ModemDialler(LineServices& line, OnLineSession& session, DiallerIemsi& iemsi)
      : line_(line), session_(session), iemsi_(iemsi) {}

  void DialEntry(DirectoryEntry& entry, int slot, TagSet& tags, bool& redialFlag) override;

 private:
  struct Abandoned {};  // thrown from a wait when SPACE or ESC ended the call

  // The call being dialled: what DialEntry was handed, and this attempt's countdown.
  struct Call {
    DirectoryEntry& entry;
    int slot;
    TagSet& tags;
    bool& redialFlag;
    int64_t attemptStartMs = 0;
    // Seconds the attempt may last; Up and Down move it during the countdown.
    int dialTime = 0;

    int64_t AttemptDeadlineMs() const { return attemptStartMs + dialTime * 1000LL; }
    // No entry is dialled again: the queue is emptied and the redial flag cleared.
    void EndQueue() {
      tags.fill(false);
      redialFlag = false;
    }
  };

  bool PrepareModem();
  bool SendModemCommand(const std::string& heading, const std::string& command, const char* errorName);
  void DialUntilDone();
  enum class Attempt : uint8_t { kTimedOut, kBusy, kCarrierLost, kNoConnect, kConnected };
  Attempt DialOnce();
  Attempt AfterCarrier();
  Attempt ShowBusy();
  void FailPreparation(bool setResult, DialResult dialResult);
  bool SingleTaggedEntry() const;

  // Waits ms in four steps, polling the keys after each (Up and Down during the countdown).
  void PauseWithKeys(int ms, bool countdown = false);
  // The same wait for the rest of a modem response, over as soon as the carrier is up;
  // returns when it would have ended.
  int64_t PauseForReply(int ms, bool countdown);
  bool WaitForByte(int64_t deadlineMs, bool countdown);
  void PollKeys(bool countdown);
  void ShowCountdown();
  bool ReadReply(int64_t deadlineMs, bool countdown, int64_t lineEndByMs);

  // The dialler's window.
  void StartScreen();
  void WriteLine(std::string_view text, uint8_t attribute);
  void WriteReply(std::string_view text);
  void Status(std::string_view text);
  uint8_t ReplyAttribute() const;
  std::string ConnectingText() const;

  LineServices& line_;
  OnLineSession& session_;
  DiallerIemsi& iemsi_;
  std::optional<Call> call_;
  BusyList busy_;
  std::string number_;
  int row_ = 1;
  int shownRemaining_ = -1;
};

}  // namespace korvelt
