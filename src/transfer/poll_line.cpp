// poll(2) event loop and the non-blocking descriptor line.
#include "transfer/poll_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace korvelt {
namespace {

// A pipe holds 64 KB by default: a streaming sender that writes whenever a page is free
// then runs in step with its receiver and either side waits on the other's wake-up. A
// larger pipe keeps both busy (only pipes are touched; a failure leaves the size).
constexpr int kPipeBytes = 256 * 1024;

// A receiver faster than its sender drains the line after every few KB and sleeps on it;
// each of the sender's small writes then has to wake it, which costs the sender more than
// the bytes do. While data streams in, a short nap (the sender's writes wake nobody) lets a
// run gather before the line is read again; an idle line is waited on as usual.
constexpr size_t kStreamingBytes = 4096;

// Into a terminal device (a pty, a serial port) the data goes in writes of 512 bytes. The
// kernel passes a pty's data on to the reader through a line buffer of 4 KB, moving each
// write along as it comes; the larger the writes, the more often the reader finds that
// buffer empty between them and sleeps. Against writes of 1 KB a pty carries a tenth more
// into rz, and a fifth more between two of these lines.
constexpr size_t kTerminalWrite = 512;
constexpr long kStreamNapNs = 200'000;

// A sender faster than its receiver finds a pipe or socket full. Waiting to be told of
// room would have each of the receiver's reads wake it, and those wake-ups cost the
// receiver (the slower side) a sixth of its time; a nap instead lets the receiver drain
// the buffer undisturbed, and a nap's worth of bytes is a fraction of what the buffer
// holds. A terminal device's small buffer is waited on as usual.
constexpr long kFullLineNapNs = 200'000;

void Nap(long ns) {
  const timespec nap{0, ns};
  ::ppoll(nullptr, 0, &nap, nullptr);
}

void EnlargePipe(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

}  // namespace

EventLoop::SourceId LinePollLoop::AddSource(int fd, std::function<bool()> onReady) {
  sources_[nextId_] = {fd, std::move(onReady)};
  return nextId_++;
}

void LinePollLoop::RemoveSource(SourceId id) { sources_.erase(id); }

Wake LinePollLoop::WaitForEvent(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<SourceId> ids;
  for (const auto& [id, source] : sources_) {
    fds.push_back({source.fd, POLLIN, 0});
    ids.push_back(id);
  }
  if (writeFd_ >= 0) fds.push_back({writeFd_, POLLOUT, 0});
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0) return errno == EINTR ? Wake::kSignal : Wake::kTimeout;
  bool reported = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const auto found = sources_.find(ids[i]);
    if (found != sources_.end() && found->second.onReady()) reported = true;
  }
  if (writeFd_ >= 0 && fds.back().revents != 0) reported = true;
  return reported ? Wake::kSource : Wake::kTimeout;
}

void LinePollLoop::Delay(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    ::poll(nullptr, 0, static_cast<int>(left.count()));
  }
}

FdLine::FdLine(LinePollLoop& loop, int readFd, int writeFd)
    : loop_(loop),
      readFd_(readFd),
      writeFd_(writeFd),
      readFlags_(::fcntl(readFd, F_GETFL)),
      writeFlags_(::fcntl(writeFd, F_GETFL)),
      writeTerminal_(::isatty(writeFd) == 1) {
  ::fcntl(readFd_, F_SETFL, readFlags_ | O_NONBLOCK);
  ::fcntl(writeFd_, F_SETFL, writeFlags_ | O_NONBLOCK);
  source_ = loop_.AddSource(readFd_, [] { return true; });
  EnlargePipe(readFd_);
  EnlargePipe(writeFd_);
}

FdLine::~FdLine() {
  loop_.RemoveSource(source_);
  loop_.WatchWritable(-1);
  ::fcntl(readFd_, F_SETFL, readFlags_);
  if (writeFd_ != readFd_) ::fcntl(writeFd_, F_SETFL, writeFlags_);
}

long FdLine::Read(uint8_t* buffer, size_t size) {
  for (;;) {
    const ssize_t count = ::read(readFd_, buffer, size);
    if (count > 0) {
      readSinceWait_ += static_cast<size_t>(count);
      return count;
    }
    if (count == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

long FdLine::Write(const uint8_t* data, size_t size) {
  if (!writeTerminal_) return WriteSome(data, size);
  long total = 0;
  while (size > 0) {
    const size_t piece = std::min(size, kTerminalWrite);
    const long count = WriteSome(data, piece);
    if (count < 0) return total > 0 ? total : -1;
    total += count;
    if (static_cast<size_t>(count) < piece) break;
    data += piece;
    size -= piece;
  }
  return total;
}

long FdLine::WriteSome(const uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t count = ::write(writeFd_, data, size);
    lineFull_ = count >= 0 && static_cast<size_t>(count) < size;
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    lineFull_ = errno == EAGAIN || errno == EWOULDBLOCK;
    return lineFull_ ? 0 : -1;
  }
}

void FdLine::Wait(bool wantWrite, int timeoutMs) {
  const bool streaming = readSinceWait_ >= kStreamingBytes;
  readSinceWait_ = 0;
  if (wantWrite && lineFull_ && !writeTerminal_ && timeoutMs > 0) {
    lineFull_ = false;
    Nap(kFullLineNapNs);
    return;
  }
  if (streaming && !wantWrite && timeoutMs > 0) {
    Nap(kStreamNapNs);
    return;
  }
  loop_.WatchWritable(wantWrite ? writeFd_ : -1);
  loop_.WaitForEvent(timeoutMs);
}

}  // namespace korvelt
