// A small poll-based event loop over real descriptors and the system clock, for tests and
// benchmarks of the threaded port driver (the program's own loop does the same job).
#pragma once

#include <poll.h>

#include <map>
#include <vector>

#include "platform/platform.h"

namespace korvelt::testing {

class SimpleEventLoop : public EventLoop {
 public:
  SourceId AddSource(int fd, std::function<bool()> onReady) override {
    sources_[nextId_] = {fd, std::move(onReady)};
    return nextId_++;
  }
  void RemoveSource(SourceId id) override { sources_.erase(id); }
  Wake WaitForEvent(int timeoutMs) override {
    std::vector<pollfd> fds;
    std::vector<SourceId> ids;
    for (auto& [id, source] : sources_) {
      if (source.fd < 0) continue;
      fds.push_back({source.fd, POLLIN, 0});
      ids.push_back(id);
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return Wake::kTimeout;
    bool news = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      auto it = sources_.find(ids[i]);
      if ((fds[i].revents & POLLIN) && it != sources_.end() && it->second.onReady()) news = true;
    }
    return news ? Wake::kSource : Wake::kTimeout;
  }
  void Delay(int ms) override {
    int64_t end = clock.MonotonicMs() + ms;
    for (int64_t now = clock.MonotonicMs(); now < end; now = clock.MonotonicMs())
      WaitForEvent(static_cast<int>(end - now));
  }
  SystemClock clock;

 private:
  struct Source {
    int fd;
    std::function<bool()> onReady;
  };
  std::map<SourceId, Source> sources_;
  SourceId nextId_ = 1;
};

}  // namespace korvelt::testing
