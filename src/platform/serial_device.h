// A real serial device (/dev/ttyS0, /dev/ttyUSB0 ...) as a line, through termios and the
// modem-control ioctls, opened exclusively and under a UUCP lock.
#pragma once

#include <termios.h>

#include <string>

#include "platform/line_device.h"
#include "platform/uucp_lock.h"

namespace korvelt {

class SerialDevice : public LineDevice {
 public:
  explicit SerialDevice(std::string path, std::string lockDirectory = "/var/lock");
  ~SerialDevice() override;

  bool Open(const LineParameters& parameters) override;
  void Close() override;
  void Release() override;
  bool IsOpen() const override { return fd_ >= 0; }
  bool SetParameters(const LineParameters& parameters) override;
  long Read(uint8_t* buffer, size_t size) override;
  long Write(const uint8_t* data, size_t size) override;
  // A device without modem-control lines (a pseudo-terminal, some adapters) reports DSR
  // and CTS on and no carrier, so that it can be used as a plain null-modem line.
  ModemLines GetModemLines() override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  int PollFd() const override { return fd_; }
  int ChildFd() const override { return fd_; }
  bool WriteBlocked() const override { return writeBlocked_; }
  std::string LastError() const override { return lastError_; }

  const std::string& Path() const { return path_; }

 private:
  bool Fail(const std::string& what, int error);
  void SetModemControl(int bit, bool on);

  std::string path_;
  UucpLock lock_;
  int fd_ = -1;
  termios saved_{};
  bool haveSaved_ = false;  // saved_ holds the settings found at the first open
  bool writeBlocked_ = false;
  std::string lastError_;
};

// Programs a speed that has no Bxxx constant (28800, 23040 ...) through termios2.
bool SetCustomLineSpeed(int fd, long speed);

}  // namespace korvelt
