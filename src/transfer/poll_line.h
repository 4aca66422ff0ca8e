// A poll(2)-based event loop that also waits for a line to take bytes, and a line over
// two file descriptors: for the transfer tool and for runs against real peers (sockets,
// pipes, ptys) without a screen or keyboard.
#pragma once

#include <map>

#include "platform/platform.h"
#include "transfer/transfer_driver.h"

namespace korvelt {

class LinePollLoop : public EventLoop {
 public:
  SourceId AddSource(int fd, std::function<bool()> onReady) override;
  void RemoveSource(SourceId id) override;
  Wake WaitForEvent(int timeoutMs) override;
  void Delay(int ms) override;
  // A descriptor whose writability also ends the next waits (-1: none).
  void WatchWritable(int fd) { writeFd_ = fd; }

 private:
  struct Source {
    int fd;
    std::function<bool()> onReady;
  };
  std::map<SourceId, Source> sources_;
  SourceId nextId_ = 1;
  int writeFd_ = -1;
};

// Reads one descriptor and writes another (the same one for a socket), without blocking.
class FdLine : public TransferLine {
 public:
  FdLine(LinePollLoop& loop, int readFd, int writeFd);
  ~FdLine() override;
  long Read(uint8_t* buffer, size_t size) override;
  long Write(const uint8_t* data, size_t size) override;
  void Wait(bool wantWrite, int timeoutMs) override;

 private:
  long WriteSome(const uint8_t* data, size_t size);

  LinePollLoop& loop_;
  int readFd_, writeFd_;
  int readFlags_, writeFlags_;
  bool writeTerminal_;
  EventLoop::SourceId source_;
  size_t readSinceWait_ = 0;  // bytes taken in since the last wait
  bool lineFull_ = false;     // the last write took less than it was given
};

}  // namespace korvelt
