// The machine as the program sees it: screen, console, keyboard, clock, waiting,
// environment, printer, speaker and child programs. Real and fake platforms implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/screen_buffer.h"

namespace korvelt {

// Mirrors the ScreenBuffer onto the user's terminal. Headless consoles do nothing.
class Console {
 public:
  virtual ~Console() = default;
  // Draws what changed since the last call. Starts the terminal on first use.
  virtual void Present(const ScreenBuffer& screen) = 0;
  // Gives the terminal back to the shell (cooked mode, normal screen) and takes it again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  virtual bool Started() const = 0;
  // The terminal's own bell.
  virtual void Bell() {}
};

// A mouse report from the terminal, in screen cells (1-based).
struct MouseEvent {
  enum class Kind : uint8_t { kLeftPress, kRightPress, kRelease, kMove };
  Kind kind = Kind::kMove;
  int column = 0, row = 0;
};

// Decoded key codes: 1..127 characters, 128 + scan code for extended keys (scan codes
// 128..140 as scan code + 6), as the key reader hands them out.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyAvailable() = 0;
  // The next key code, or -1 when none is waiting. Never blocks.
  virtual int ReadKey() = 0;
  virtual std::optional<MouseEvent> ReadMouse() { return std::nullopt; }
  // Discards every key typed so far.
  virtual void Flush() = 0;
};

enum class Wake : uint8_t { kTimeout, kKey, kSource, kSignal };

// Thrown by a key read when SIGTERM or SIGHUP asked the program to end, so that the
// program leaves through its exit procedure from wherever it was waiting.
struct TerminationSignal {};

// The one place where the program waits. Nothing else blocks or spins.
class EventLoop {
 public:
  using SourceId = int;
  virtual ~EventLoop() = default;
  // A source that can end a wait. The real loop polls fd and calls onReady when it is
  // readable; the fake loop calls onReady at every step of every wait and delay (that is
  // how a simulated line answers in virtual time). onReady returns true when it produced
  // something a waiter should look at.
  virtual SourceId AddSource(int fd, std::function<bool()> onReady) = 0;
  virtual void RemoveSource(SourceId id) = 0;
  // Blocks until a key is waiting, a source reports, a signal arrives, or timeoutMs has
  // passed (-1: no limit). The screen is presented before blocking.
  virtual Wake WaitForEvent(int timeoutMs) = 0;
  // Waits the given time whatever happens, still serving the sources.
  virtual void Delay(int ms) = 0;
  // As WaitForEvent, but a key waiting does not end the wait: the key stays for whoever
  // reads keys next. For a wait that serves a line alone.
  virtual Wake WaitForSource(int timeoutMs) {
    Delay(timeoutMs);
    return Wake::kTimeout;
  }
  // A signal asked the program to end (SIGTERM, SIGHUP).
  virtual bool TerminationRequested() const { return false; }
  // How a wait is left when the program is to end: the exit procedure runs as the
  // TerminationSignal unwinds the loops.
  void LeaveIfTerminationRequested() const {
    if (TerminationRequested()) throw TerminationSignal{};
  }
};

class Environment {
 public:
  virtual ~Environment() = default;
  // Empty when the variable is absent.
  virtual std::string Get(std::string_view name) const = 0;
  virtual bool Has(std::string_view name) const = 0;
  // An empty value removes the variable.
  virtual void Set(std::string_view name, std::string_view value) = 0;
};

// Printer status as the printing screens classify it.
enum class PrinterStatus : uint8_t { kReady = 0, kOutOfPaper = 1, kOffLine = 2, kBusy = 3, kIoError = 4 };

class Printer {
 public:
  virtual ~Printer() = default;
  virtual PrinterStatus Status() = 0;
  // Returns false when the bytes could not all be handed to the printer.
  virtual bool Write(std::string_view bytes) = 0;
  // The end of a print job: a printer fed through a pipe prints what it was given.
  virtual void EndJob() {}
};

// The PC speaker: every tone is recorded so that tests can see it.
class Speaker {
 public:
  struct Tone {
    int frequencyHz;
    int durationMs;
    bool operator==(const Tone&) const = default;
  };
  virtual ~Speaker() = default;
  // Sounds the tone and returns when it is over.
  virtual void Sound(int frequencyHz, int durationMs) = 0;
  // Starts the tone and returns at once; the caller starts the next one when it is over.
  virtual void StartTone(int frequencyHz, int durationMs) = 0;
  const std::vector<Tone>& Tones() const { return tones_; }
  void ForgetTones() { tones_.clear(); }

 protected:
  void Record(int frequencyHz, int durationMs) { tones_.push_back({frequencyHz, durationMs}); }

 private:
  std::vector<Tone> tones_;
};

// Runs a child program with the terminal handed over to it.
class ChildRunner {
 public:
  struct Result {
    bool started = false;  // false: the program could not be found or run
    int exitCode = 0;
  };
  // What the program does around a child it hands the terminal to: `release` gives up
  // the serial port (true when it held one) and `retake` takes it back afterwards.
  struct PortHandover {
    std::function<bool()> release;
    std::function<void()> retake;
  };
  virtual ~ChildRunner() = default;
  // argv[0] is found as given, then on PATH. No shell is involved.
  virtual Result Run(const std::vector<std::string>& argv) = 0;
  void SetPortHandover(PortHandover handover) { handover_ = std::move(handover); }
  const PortHandover& Handover() const { return handover_; }

 private:
  PortHandover handover_;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual ScreenBuffer& Screen() = 0;
  virtual Console& GetConsole() = 0;
  virtual Keyboard& Keys() = 0;
  virtual Clock& GetClock() = 0;
  virtual EventLoop& Events() = 0;
  virtual Environment& Env() = 0;
  virtual Printer& GetPrinter() = 0;
  virtual Speaker& GetSpeaker() = 0;
  virtual ChildRunner& Children() = 0;
  // "Linux 6.1": the system name and release, at most 15 characters.
  virtual std::string OsName() const = 0;
};

}  // namespace korvelt
