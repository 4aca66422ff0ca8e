// The machine's environment, printer, speaker and system name.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvelt {

class SystemEnvironment : public Environment {
 public:
  std::string Get(std::string_view name) const override;
  bool Has(std::string_view name) const override;
  void Set(std::string_view name, std::string_view value) override;
};

// The printer named by the environment variable KORVELT_PRINTER: a file to append to, or
// "|command" to pipe into (run by /bin/sh, its output thrown away). Ready when it can be
// written; off line when the variable is unset or the printer fails. A piped command
// sees the end of its input, and prints, when EndJob is called or the program ends.
class FilePrinter : public Printer {
 public:
  static constexpr const char* kVariable = "KORVELT_PRINTER";

  explicit FilePrinter(const Environment& environment) : environment_(environment) {}
  ~FilePrinter() override;
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  PrinterStatus Status() override;
  bool Write(std::string_view bytes) override;
  void EndJob() override;

 private:
  bool Open(const std::string& target);
  bool StartCommand(const std::string& command);
  void Close();
  bool CommandEnded();

  const Environment& environment_;
  std::string openTarget_;
  int fd_ = -1;
  pid_t command_ = -1;
};

// The PC speaker on a terminal: each tone is recorded and rings the terminal's bell, and
// it lasts its time (through the event loop, so lines are still served).
class TerminalSpeaker : public Speaker {
 public:
  // Tones closer together than this ring the bell once.
  static constexpr int kBellGapMs = 100;

  TerminalSpeaker(Console& console, EventLoop& events, const Clock& clock)
      : console_(console), events_(events), clock_(clock) {}
  void Sound(int frequencyHz, int durationMs) override;
  void StartTone(int frequencyHz, int durationMs) override;

 private:
  Console& console_;
  EventLoop& events_;
  const Clock& clock_;
  int64_t lastBellMs_ = -1000000;
};

// "Linux 6.1": the system name and the release's major.minor, at most 15 characters.
std::string OsNameFrom(std::string_view systemName, std::string_view release);
std::string MachineOsName();

}  // namespace korvelt
