// What the benchmarks share: a private scratch directory, and the real program (or a piece
// of it on the real platform) run on a pseudo-terminal with a time limit.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvelt::bench {

// A directory of its own under the system's temporary directory, made by mkdtemp (so no
// other user or run shares or plants anything in it) and removed with all it holds.
class PrivateDirectory {
 public:
  PrivateDirectory();
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Ends in "/".
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

struct TerminalRun {
  int exitCode = -1;  // -1: killed, or ended by a signal
  bool timedOut = false;
  double cpuSeconds = 0;  // the child's user and system time
};

// Given all the child has written so far, the keys to type now ("" for none).
using TerminalAnswer = std::function<std::string(const std::string& written)>;

// Runs `child` in a new process whose standard input and output and controlling terminal
// are an 80 x 25 pseudo-terminal, draining what it writes (and typing what `answer` says
// after each piece); its return value is the exit code. A child still running after
// timeoutMs is killed, so no case waits for ever.
TerminalRun RunOnTerminal(const std::function<int()>& child, int timeoutMs, const TerminalAnswer& answer = {});
// The program itself, started in `directory` with the arguments.
TerminalRun RunProgramOnTerminal(const std::string& directory, const std::vector<std::string>& arguments, int timeoutMs,
                                 const TerminalAnswer& answer = {});

}  // namespace korvelt::bench
