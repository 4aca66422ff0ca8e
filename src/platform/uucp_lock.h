// The UUCP lock file (/var/lock/LCK..name) that keeps two programs off one serial device.
#pragma once

#include <string>

namespace korvelt {

class UucpLock {
 public:
  explicit UucpLock(std::string lockDirectory = "/var/lock");
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the device's lock: false when a live process holds it (LastError says which).
  // A lock left by a process that no longer runs is removed. Where the lock directory is
  // missing or not writable no lock is taken and the exclusive open alone guards the port.
  bool Acquire(const std::string& devicePath);
  void Release();
  bool Held() const { return held_; }
  const std::string& LockPath() const { return lockPath_; }
  const std::string& LastError() const { return lastError_; }

  // "LCK..ttyUSB0" for /dev/ttyUSB0 (symbolic links followed), "LCK..pts_3" for /dev/pts/3.
  static std::string LockFileName(const std::string& devicePath);

 private:
  bool TryCreate(const std::string& temporaryPath);
  // The holder's process id as the file records it (ASCII or the old binary form), or 0.
  static long ReadHolder(const std::string& path);

  std::string lockDirectory_;
  std::string lockPath_;
  std::string lastError_;
  bool held_ = false;
};

}  // namespace korvelt
