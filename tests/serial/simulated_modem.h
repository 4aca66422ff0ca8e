// A Hayes modem for dialler and session tests: it answers each command line with what
// the test's responder says, after a delay in virtual time, and keeps DCD, DSR and DTR.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_device.h"

namespace korvelt::testing {

class SimulatedModem : public LineDevice {
 public:
  // Returns what the modem says to a command line (without its CR).
  using Responder = std::function<std::string(const std::string& command)>;

  explicit SimulatedModem(const Clock& clock) : clock_(clock) {}

  bool Open(const LineParameters& p) override {
    if (refuseOpen) return false;
    open_ = true;
    parameters = p;
    dtr = true;
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool SetParameters(const LineParameters& p) override {
    parameters = p;
    return true;
  }
  long Read(uint8_t* buffer, size_t size) override {
    size_t n = 0;
    while (n < size && !pending_.empty() && pending_.front().dueMs <= clock_.MonotonicMs()) {
      Pending& front = pending_.front();
      if (front.offset < front.text.size()) buffer[n++] = static_cast<uint8_t>(front.text[front.offset++]);
      if (front.offset == front.text.size()) {
        if (front.carrierAfter) carrier = *front.carrierAfter;
        pending_.pop_front();
      }
    }
    return static_cast<long>(n);
  }
  long Write(const uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) TakeByte(static_cast<char>(data[i]));
    return static_cast<long>(size);
  }
  ModemLines GetModemLines() override { return {carrier, dataSetReady, true, ring}; }
  void SetDtr(bool on) override {
    dtr = on;
    if (!on && hangsUpOnDtr) {
      carrier = false;
      ++dtrDrops;
    }
  }
  void SetRts(bool) override {}
  void SetBreak(bool) override {}
  int PollFd() const override { return -1; }
  int NextTimerMs(int64_t nowMs) const override {
    if (pending_.empty()) return -1;
    return static_cast<int>(std::max<int64_t>(0, pending_.front().dueMs - nowMs));
  }

  // The remote (or the modem) sends text delayMs from now (each Say counts from now, not
  // from the one before); carrierAfter changes DCD once the text has been read.
  void Say(const std::string& text, int delayMs = 0, std::optional<bool> carrierAfter = std::nullopt) {
    int64_t due = clock_.MonotonicMs() + delayMs;
    auto later = std::upper_bound(pending_.begin(), pending_.end(), due,
                                  [](int64_t d, const Pending& p) { return d < p.dueMs; });
    pending_.insert(later, Pending{due, text, 0, carrierAfter});
  }
  // How many command lines began with the prefix.
  int CommandCount(const std::string& prefix) const {
    int count = 0;
    for (const std::string& c : commands)
      if (c.rfind(prefix, 0) == 0) ++count;
    return count;
  }

  Responder responder;
  int responseDelayMs = 100;
  std::string written;
  std::vector<std::string> commands;
  LineParameters parameters;
  bool carrier = false, dataSetReady = true, ring = false, dtr = false;
  bool hangsUpOnDtr = true, refuseOpen = false;
  int dtrDrops = 0;

 private:
  struct Pending {
    int64_t dueMs;
    std::string text;
    size_t offset;
    std::optional<bool> carrierAfter;
  };
  void TakeByte(char c) {
    written += c;
    if (carrier) return;  // on line: bytes go to the remote
    if (c != '\r') {
      if (c != '\n') line_ += c;
      return;
    }
    commands.push_back(line_);
    // The responder may also Say things itself, with their own delays and DCD changes.
    if (responder) {
      std::string reply = responder(line_);
      if (!reply.empty()) Say(reply, responseDelayMs);
    }
    line_.clear();
  }
  const Clock& clock_;
  bool open_ = false;
  std::string line_;
  std::deque<Pending> pending_;
};

}  // namespace korvelt::testing
