// The platform of the real machine: terminal, keyboard, clock, event loop, environment,
// printer, speaker and child programs.
#include "platform/real_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace korvelt {

namespace {

KeyboardDecoder::Profile TerminalProfile() {
  const char* term = getenv("TERM");
  return KeyboardDecoder::ProfileForTerminal(term ? term : "");
}

int EscapeWait() {
  const char* escdelay = getenv("ESCDELAY");
  return KeyboardDecoder::EscapeWaitFrom(escdelay ? escdelay : "");
}

}  // namespace

TerminalDescriptors TerminalDescriptors::Choose() {
  TerminalDescriptors chosen;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return chosen;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) chosen.input = chosen.output = chosen.owned = fd;
  return chosen;
}

RealPlatform::RealPlatform()
    : signalFd_(InstallProcessSignals()),
      terminal_(TerminalDescriptors::Choose()),
      console_(terminal_.input, terminal_.output),
      keyboard_(terminal_.input, clock_, TerminalProfile(), EscapeWait()),
      events_(clock_, keyboard_, screen_, console_, signalFd_),
      printer_(environment_),
      speaker_(console_, events_, clock_),
      children_(console_, screen_, environment_),
      osName_(MachineOsName()) {
  events_.onTerminalChanged = [this] { console_.Resized(); };
  TerminalCharacterSet characterSet = ChooseTerminalCharacterSet();
  if (!characterSet.utf8) keyboard_.UseSingleByteCharacterSet(characterSet.upperHalf);
}

RealPlatform::~RealPlatform() {
  console_.Stop();
  if (terminal_.owned >= 0) close(terminal_.owned);
}

}  // namespace korvelt
