// A child program whose standard input and output are a line (a device, or a pty the
// program bridges to the line), its error output a pipe; started and waited for without
// blocking, ended on request.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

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

}  // namespace korvelt
