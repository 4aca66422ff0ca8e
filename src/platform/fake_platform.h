// A platform for tests: virtual time, scripted keys, a headless screen, recorded
// sound, printer and child programs. Nothing here touches the real terminal.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/platform.h"

namespace korvelt {

// Thrown when a test's program waits with no limit and nothing can ever wake it.
struct FakeStall : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeadlessConsole : public Console {
 public:
  void Present(const ScreenBuffer&) override { ++presents_; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  bool Started() const override { return presents_ > 0; }
  int presents_ = 0, suspends_ = 0, resumes_ = 0;
};

class FakeKeyboard : public Keyboard {
 public:
  bool KeyAvailable() override { return !keys_.empty(); }
  int ReadKey() override;
  std::optional<MouseEvent> ReadMouse() override;
  void Flush() override;
  // Queues key codes; a string's bytes are key codes as they stand.
  void Type(std::string_view keys);
  void Press(int keyCode) { keys_.push_back(keyCode); }
  void Click(MouseEvent event) { mouse_.push_back(event); }
  size_t Waiting() const { return keys_.size(); }
  // When set, Flush keeps the queued keys (a test's keys are typed "after" any flush).
  bool keepKeysOnFlush = true;

 private:
  std::deque<int> keys_;
  std::deque<MouseEvent> mouse_;
};

class FakeEnvironment : public Environment {
 public:
  std::string Get(std::string_view name) const override;
  bool Has(std::string_view name) const override;
  void Set(std::string_view name, std::string_view value) override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

class FakePrinter : public Printer {
 public:
  PrinterStatus Status() override { return status; }
  bool Write(std::string_view bytes) override;
  PrinterStatus status = PrinterStatus::kReady;
  std::string printed;
};

class FakeSpeaker : public Speaker {
 public:
  explicit FakeSpeaker(FakeClock& clock) : clock_(clock) {}
  void Sound(int frequencyHz, int durationMs) override;
  void StartTone(int frequencyHz, int durationMs) override { Record(frequencyHz, durationMs); }

 private:
  FakeClock& clock_;
};

// Records each command; runs it for real (without a terminal) when runForReal is set.
class FakeChildRunner : public ChildRunner {
 public:
  Result Run(const std::vector<std::string>& argv) override;
  std::vector<std::vector<std::string>> commands;
  bool runForReal = false;
  Result cannedResult{true, 0};
};

class FakeEventLoop : public EventLoop {
 public:
  FakeEventLoop(FakeClock& clock, FakeKeyboard& keyboard) : clock_(clock), keyboard_(keyboard) {}
  SourceId AddSource(int fd, std::function<bool()> onReady) override;
  void RemoveSource(SourceId id) override;
  Wake WaitForEvent(int timeoutMs) override { return Wait(timeoutMs, true); }
  Wake WaitForSource(int timeoutMs) override { return Wait(timeoutMs, false); }
  void Delay(int ms) override;
  bool TerminationRequested() const override { return terminationRequested; }

  // Called once per step of a wait that found nothing to do, and of every delay: a test
  // can look at the screen and type the next keys, as a person would.
  std::function<void()> onIdle;
  int stepMs = 1;
  // A wait without limit that sees nothing for this long fails the test.
  int64_t stallLimitMs = 600 * 1000;
  bool terminationRequested = false;
  int waits = 0;

 private:
  Wake Wait(int timeoutMs, bool keysEnd);
  bool ServeSources();
  FakeClock& clock_;
  FakeKeyboard& keyboard_;
  std::map<SourceId, std::function<bool()>> sources_;
  SourceId nextId_ = 1;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ScreenBuffer& Screen() override { return screen; }
  Console& GetConsole() override { return console; }
  Keyboard& Keys() override { return keyboard; }
  Clock& GetClock() override { return clock; }
  EventLoop& Events() override { return events; }
  Environment& Env() override { return environment; }
  Printer& GetPrinter() override { return printer; }
  Speaker& GetSpeaker() override { return speaker; }
  ChildRunner& Children() override { return children; }
  std::string OsName() const override { return osName; }

  ScreenBuffer screen;
  HeadlessConsole console;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeEventLoop events{clock, keyboard};
  FakeEnvironment environment;
  FakePrinter printer;
  FakeSpeaker speaker{clock};
  FakeChildRunner children;
  std::string osName = "Linux 6.1";
};

}  // namespace korvelt
