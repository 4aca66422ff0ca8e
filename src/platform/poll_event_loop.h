// The real event loop: one poll() over the keyboard, the registered sources and the
// signal pipe, presenting the screen before it blocks.
#pragma once

#include <poll.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal_keyboard.h"

namespace korvelt {

class PollEventLoop : public EventLoop {
 public:
  // At most this many presents a second; a change that comes sooner is shown when the
  // interval is over.
  static constexpr int kMinPresentIntervalMs = 16;

  PollEventLoop(const Clock& clock, TerminalKeyboard& keyboard, ScreenBuffer& screen, Console& console, int signalFd);

  // onReady is called when fd is readable or hung up; a source that hangs up and does not
  // report it is no longer polled. A source without a descriptor (fd -1) cannot end a
  // wait: it is served whenever the loop wakes for something else.
  SourceId AddSource(int fd, std::function<bool()> onReady) override;
  void RemoveSource(SourceId id) override;
  Wake WaitForEvent(int timeoutMs) override { return Wait(timeoutMs, true); }
  Wake WaitForSource(int timeoutMs) override { return Wait(timeoutMs, false); }
  void Delay(int ms) override;
  bool TerminationRequested() const override { return terminationRequested_; }

  // Called when the terminal's size changed or the program was continued after a stop;
  // the screen is drawn again in full afterwards.
  std::function<void()> onTerminalChanged;

 private:
  struct Source {
    int fd;
    std::function<bool()> onReady;
    bool dormant = false;  // hung up and not taken care of: no longer polled
  };
  struct Round {
    bool sourceReported = false;
  };

  Wake Wait(int timeoutMs, bool keysEnd);
  // One poll of at most waitMs (-1: no limit), serving what became ready.
  Round PollOnce(int waitMs);
  void ServeSignals();
  // A termination request ends the wait it arrives in, once; the request itself stays,
  // so that a loop which does not look for it waits as usual rather than spinning.
  void RequestTermination();
  bool TakeTerminationWake();
  void StopForJobControl();
  bool ServeSources(const std::vector<pollfd>& polled, size_t firstSource, const std::vector<SourceId>& ids);
  // Presents now when the screen changed and the interval allows; otherwise notes when.
  void PresentIfDue();
  // How long the next poll may block given the caller's deadline (-1: none).
  int WaitBudget(int64_t deadlineMs) const;

  const Clock& clock_;
  TerminalKeyboard& keyboard_;
  ScreenBuffer& screen_;
  Console& console_;
  int signalFd_;
  std::map<SourceId, Source> sources_;
  SourceId nextId_ = 1;
  bool terminationRequested_ = false;
  bool terminationWake_ = false;
  uint64_t presentedChange_;
  bool presentForced_ = false;
  int64_t lastPresentMs_ = -1000000;
  int64_t deferredPresentMs_ = -1;
};

}  // namespace korvelt
