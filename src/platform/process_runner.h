// Runs a child program with the terminal handed over to it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvelt {

class ProcessRunner : public ChildRunner {
 public:
  ProcessRunner(Console& console, const ScreenBuffer& screen, const Environment& environment)
      : console_(console), screen_(screen), environment_(environment) {}

  // The console is suspended while the child runs and the screen drawn again afterwards.
  // A child killed by a signal gives 128 + the signal's number.
  Result Run(const std::vector<std::string>& argv) override;

  // The file to run for a program name: a name with a "/" as it stands; a bare name in
  // the current directory, then in the directories of searchPath. Only executable
  // regular files count. Empty when there is none.
  static std::string FindProgram(const std::string& name, const std::string& searchPath);

 private:
  Console& console_;
  const ScreenBuffer& screen_;
  const Environment& environment_;
};

}  // namespace korvelt
