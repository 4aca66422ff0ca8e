// KORVELT.RUN: the file whose presence says that a copy of the program is running.
#pragma once

#include <string>

namespace korvelt {

// The running copy keeps an advisory lock on the file, so that a later copy can tell a
// live copy from a file left behind by a crash, and never removes a live copy's file.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  enum class State : uint8_t { kAbsent, kHeldByLiveCopy, kLeftBehind };
  static State Probe(const std::string& path);

  // Creates the file (or takes over one left behind) and locks it. Errors are ignored.
  void Take(const std::string& path);
  // Deletes the file unless another live copy holds it.
  void Release(const std::string& path);
  bool Owned() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace korvelt
