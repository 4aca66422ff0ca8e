// exec:COMMAND: a child program on a pseudo-terminal as the line, with carrier while it runs.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/line_device.h"

namespace korvelt {

class ExecLine : public LineDevice {
 public:
  // The command is run by /bin/sh -c, as the user wrote it in the line setting.
  explicit ExecLine(std::string command);
  ~ExecLine() override;

  bool Open(const LineParameters& parameters) override;
  void Close() override;
  bool IsOpen() const override { return master_ >= 0; }
  bool SetParameters(const LineParameters& parameters) override;
  long Read(uint8_t* buffer, size_t size) override;
  // Once the child has gone, output is discarded as a modem without carrier would.
  long Write(const uint8_t* data, size_t size) override;
  ModemLines GetModemLines() override;
  // DTR dropped hangs up: the child is ended. DTR raised again after that starts a new
  // call: the command runs once more. A child that ended by itself is not restarted
  // until then, so a line that hung up does not call again on its own.
  void SetDtr(bool on) override;
  void SetRts(bool) override {}
  void SetBreak(bool) override {}
  int PollFd() const override { return hungUp_ ? -1 : master_; }
  std::string LastError() const override { return lastError_; }

  pid_t ChildPid() const { return child_; }

 private:
  bool StartChild();
  bool ChildRunning();
  void EndChild();
  void CloseTerminal();

  std::string command_;
  int master_ = -1;
  pid_t child_ = -1;
  int pidFd_ = -1;
  bool childGone_ = false;  // reaped
  bool hungUp_ = false;     // its last output read, or hung up by DTR
  bool dtr_ = false;
  std::string lastError_;
};

}  // namespace korvelt
