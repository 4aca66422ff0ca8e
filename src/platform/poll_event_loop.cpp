// The real event loop: one poll() over the keyboard, the registered sources and the
// signal pipe, presenting the screen before it blocks.
#include "platform/poll_event_loop.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <climits>

#include "platform/process_signals.h"

namespace korvelt {

PollEventLoop::PollEventLoop(const Clock& clock, TerminalKeyboard& keyboard, ScreenBuffer& screen, Console& console,
                             int signalFd)
    : clock_(clock),
      keyboard_(keyboard),
      screen_(screen),
      console_(console),
      signalFd_(signalFd),
      presentedChange_(screen.ChangeCount()) {}

EventLoop::SourceId PollEventLoop::AddSource(int fd, std::function<bool()> onReady) {
  SourceId id = nextId_++;
  sources_[id] = Source{fd, std::move(onReady)};
  return id;
}

void PollEventLoop::RemoveSource(SourceId id) { sources_.erase(id); }

void PollEventLoop::PresentIfDue() {
  if (!presentForced_ && screen_.ChangeCount() == presentedChange_) {
    deferredPresentMs_ = -1;
    return;
  }
  int64_t now = clock_.MonotonicMs();
  if (now - lastPresentMs_ < kMinPresentIntervalMs) {
    deferredPresentMs_ = lastPresentMs_ + kMinPresentIntervalMs;
    return;
  }
  console_.Present(screen_);
  presentedChange_ = screen_.ChangeCount();
  presentForced_ = false;
  lastPresentMs_ = now;
  deferredPresentMs_ = -1;
}

int PollEventLoop::WaitBudget(int64_t deadlineMs) const {
  int64_t now = clock_.MonotonicMs();
  int64_t until = deadlineMs;
  for (int64_t other : {keyboard_.DeadlineMs(), deferredPresentMs_})
    if (other >= 0 && (until < 0 || other < until)) until = other;
  if (until < 0) return -1;
  return static_cast<int>(std::clamp<int64_t>(until - now, 0, INT_MAX));
}

Wake PollEventLoop::Wait(int timeoutMs, bool keysEnd) {
  int64_t deadline = timeoutMs < 0 ? -1 : clock_.MonotonicMs() + timeoutMs;
  uint64_t mouseReports = keyboard_.MouseReports();
  auto inputArrived = [&] { return keysEnd && (keyboard_.KeyWaiting() || keyboard_.MouseReports() != mouseReports); };
  for (;;) {
    keyboard_.Pump();
    // The terminal hung up, or piped keys have run out once they are read.
    if (keyboard_.EndOfInput() && !keyboard_.KeyWaiting() && !terminationRequested_) RequestTermination();
    if (TakeTerminationWake()) return Wake::kSignal;
    if (inputArrived()) return Wake::kKey;
    PresentIfDue();
    Round round = PollOnce(WaitBudget(deadline));
    if (TakeTerminationWake()) return Wake::kSignal;
    if (inputArrived()) return Wake::kKey;
    if (round.sourceReported) return Wake::kSource;
    if (deadline >= 0 && clock_.MonotonicMs() >= deadline) return Wake::kTimeout;
  }
}

void PollEventLoop::Delay(int ms) {
  int64_t end = clock_.MonotonicMs() + std::max(ms, 0);
  do {
    keyboard_.Pump();
    PresentIfDue();
    PollOnce(WaitBudget(end));
  } while (clock_.MonotonicMs() < end);
}

PollEventLoop::Round PollEventLoop::PollOnce(int waitMs) {
  std::vector<pollfd> polled;
  std::vector<SourceId> ids;
  if (signalFd_ >= 0) polled.push_back({signalFd_, POLLIN, 0});
  // An ended input is no longer polled: it would be readable for ever.
  bool keyboardPolled = keyboard_.Fd() >= 0;
  if (keyboardPolled) polled.push_back({keyboard_.Fd(), POLLIN, 0});
  size_t firstSource = polled.size();
  for (auto& [id, source] : sources_) {
    if (source.fd < 0 || source.dormant) continue;
    polled.push_back({source.fd, POLLIN, 0});
    ids.push_back(id);
  }
  Round round;
  int ready = poll(polled.data(), polled.size(), waitMs);
  if (ready > 0) {
    if (signalFd_ >= 0 && polled[0].revents) ServeSignals();
    if (keyboardPolled && polled[firstSource - 1].revents) keyboard_.Pump();
    round.sourceReported = ServeSources(polled, firstSource, ids);
  }
  keyboard_.Pump();  // settles a lone ESC whose wait is over
  // Sources without a descriptor cannot wake the loop; they are served whenever it wakes.
  std::vector<SourceId> fdless;
  for (const auto& [id, source] : sources_)
    if (source.fd < 0) fdless.push_back(id);
  for (SourceId id : fdless) {
    auto it = sources_.find(id);  // an earlier one may have removed it
    if (it == sources_.end() || !it->second.onReady) continue;
    std::function<bool()> onReady = it->second.onReady;
    if (onReady()) round.sourceReported = true;
  }
  return round;
}

bool PollEventLoop::ServeSources(const std::vector<pollfd>& polled, size_t firstSource,
                                 const std::vector<SourceId>& ids) {
  bool reported = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    short events = polled[firstSource + i].revents;
    if (events == 0) continue;
    auto it = sources_.find(ids[i]);  // an earlier source may have removed this one
    if (it == sources_.end()) continue;
    std::function<bool()> onReady = it->second.onReady;  // it may remove itself
    bool produced = onReady && onReady();
    if (produced) reported = true;
    it = sources_.find(ids[i]);
    if (!produced && it != sources_.end() && (events & (POLLHUP | POLLERR | POLLNVAL))) it->second.dormant = true;
  }
  return reported;
}

void PollEventLoop::RequestTermination() {
  terminationRequested_ = true;
  terminationWake_ = true;
}

bool PollEventLoop::TakeTerminationWake() {
  bool wake = terminationWake_;
  terminationWake_ = false;
  return wake;
}

// Asked to stop (kill -TSTP; the keyboard's Ctrl-Z is a plain key): the shell gets its
// terminal back while the program is stopped, and the screen returns on continuing.
void PollEventLoop::StopForJobControl() {
  bool started = console_.Started();
  if (started) console_.Suspend();
  raise(SIGSTOP);
  if (started) console_.Resume();
  presentForced_ = started;
}

void PollEventLoop::ServeSignals() {
  DrainSignalPipe(signalFd_, [this](int signal) {
    switch (signal) {
      case SIGWINCH:
      case SIGCONT:
        if (onTerminalChanged) onTerminalChanged();
        presentForced_ = console_.Started();  // a terminal not yet taken stays untouched
        break;
      case SIGTERM:
      case SIGHUP:
      case SIGQUIT: RequestTermination(); break;
      case SIGTSTP: StopForJobControl(); break;
      default: break;
    }
  });
}

}  // namespace korvelt
