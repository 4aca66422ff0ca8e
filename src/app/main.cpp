// The program's entry: builds the real platform and runs KORVELT.
#include <cstdio>
#include <string>
#include <vector>

#include "app/fatal_fault.h"
#include "app/program.h"
#include "platform/real_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  std::string afterConsole;  // what is written while the console owns the terminal
  int exitCode = 1;
  {
    korvelt::RealPlatform platform;
    korvelt::Program program(platform, [&platform, &afterConsole](const std::string& text) {
      if (platform.GetConsole().Started()) {
        afterConsole += text;
      } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
      }
    });
    korvelt::InstallFatalFaultReport(program);
    exitCode = program.Run(parameters);
  }
  std::fwrite(afterConsole.data(), 1, afterConsole.size(), stdout);
  return exitCode;
}
