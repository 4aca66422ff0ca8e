// The platform of the real machine: terminal, keyboard, clock, event loop, environment,
// printer, speaker and child programs.
#pragma once

#include <string>

#include "platform/curses_console.h"
#include "platform/platform.h"
#include "platform/poll_event_loop.h"
#include "platform/process_runner.h"
#include "platform/process_signals.h"
#include "platform/system_services.h"
#include "platform/terminal_keyboard.h"

namespace korvelt {

// The terminal's descriptors: standard input and output when both are terminals, else
// the controlling terminal (so that output to a pipe stays clean).
struct TerminalDescriptors {
  int input = 0, output = 1;
  int owned = -1;  // a descriptor opened here, closed with the platform
  static TerminalDescriptors Choose();
};

// Constructing it installs the process's signal handlers; the terminal itself is not
// touched until a screen is first presented. One per process.
class RealPlatform : public Platform {
 public:
  RealPlatform();
  ~RealPlatform() override;
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  ScreenBuffer& Screen() override { return screen_; }
  Console& GetConsole() override { return console_; }
  Keyboard& Keys() override { return keyboard_; }
  Clock& GetClock() override { return clock_; }
  EventLoop& Events() override { return events_; }
  Environment& Env() override { return environment_; }
  Printer& GetPrinter() override { return printer_; }
  Speaker& GetSpeaker() override { return speaker_; }
  ChildRunner& Children() override { return children_; }
  std::string OsName() const override { return osName_; }

 private:
  int signalFd_;
  TerminalDescriptors terminal_;
  SystemClock clock_;
  ScreenBuffer screen_;
  SystemEnvironment environment_;
  CursesConsole console_;
  TerminalKeyboard keyboard_;
  PollEventLoop events_;
  FilePrinter printer_;
  TerminalSpeaker speaker_;
  ProcessRunner children_;
  std::string osName_;
};

}  // namespace korvelt
