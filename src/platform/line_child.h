// A child program whose standard input and output are a line (a device, or a pty the
// program bridges to the line), its error output a pipe; started and waited for without
// blocking, ended on request.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_device.h"

namespace korvelt {

class LineChild {
 public:
  LineChild() = default;
  ~LineChild();
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  // Runs argv[0] (a path, already found) with lineFd as standard input and output. False
  // when it could not be started; Error says why.
  bool Start(const std::vector<std::string>& argv, int lineFd);
  // The read end of the child's standard error (non-blocking), -1 before Start.
  int ErrorFd() const { return errorRead_; }
  // What the child has written to its standard error so far, at most size bytes: the
  // count, 0 once it has closed it, -1 when nothing is there now.
  long ReadErrors(char* buffer, size_t size);
  // The exit code once the child has ended (128 + signal when killed), else nothing.
  std::optional<int> Poll();
  // Asks the child to end (SIGTERM), then kills it after graceMs, and reaps it.
  int Terminate(int graceMs);
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int errorRead_ = -1;
  std::optional<int> exitCode_;
  std::string error_;
};

// The line a child gets when the program itself carries the call: a stream socket pair,
// the program's end non-blocking. Not a pty: a program that drains and then flushes its
// output (as ZMODEM senders do after their last "OO") would have a pty throw away what the
// other side had not yet taken, and a pty's line discipline would act on flow-control
// bytes. A socket delivers every byte written before the child ended, then end of file.
struct ChildLinePair {
  int ours = -1, theirs = -1;
  bool Open();
  void CloseTheirs();
  void Close();
};

// Moves bytes between a line device and the program's end of a pair the child uses, both
// ways, each way bounded.
class LineBridge {
 public:
  static constexpr size_t kLimit = 64 * 1024;

  LineBridge(LineDevice& device, int child, std::vector<uint8_t> toChild)
      : device_(device), child_(child), toChild_(std::move(toChild)) {}
  // One pass; false when the line failed.
  bool Pump(int64_t nowMs);
  bool Holding() const { return !toChild_.empty() || !toLine_.empty(); }
  bool HoldingForLine() const { return !toLine_.empty(); }
  uint64_t BytesFromChild() const { return bytesFromChild_; }
  // The child's end is closed: nothing more will come from it.
  bool ChildEnded() const { return childEnded_; }

 private:
  LineDevice& device_;
  int child_;
  uint64_t bytesFromChild_ = 0;
  bool childEnded_ = false;
  std::vector<uint8_t> toChild_, toLine_;
};

// A descriptor's status flags (a child may make the device blocking), put back as they
// were when this goes.
class KeptDescriptorFlags {
 public:
  explicit KeptDescriptorFlags(int fd);
  ~KeptDescriptorFlags();
  KeptDescriptorFlags(const KeptDescriptorFlags&) = delete;
  KeptDescriptorFlags& operator=(const KeptDescriptorFlags&) = delete;

 private:
  int fd_;
  int flags_ = -1;
};

}  // namespace korvelt
