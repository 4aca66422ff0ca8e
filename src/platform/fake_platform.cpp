// A platform for tests: virtual time, scripted keys, a headless screen, recorded
// sound, printer and child programs.
#include "platform/fake_platform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace korvelt {

int FakeKeyboard::ReadKey() {
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<MouseEvent> FakeKeyboard::ReadMouse() {
  if (mouse_.empty()) return std::nullopt;
  MouseEvent event = mouse_.front();
  mouse_.pop_front();
  return event;
}

void FakeKeyboard::Flush() {
  if (!keepKeysOnFlush) keys_.clear();
}

void FakeKeyboard::Type(std::string_view keys) {
  for (unsigned char c : keys) keys_.push_back(c);
}

std::string FakeEnvironment::Get(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

bool FakeEnvironment::Has(std::string_view name) const { return values_.find(name) != values_.end(); }

void FakeEnvironment::Set(std::string_view name, std::string_view value) {
  if (value.empty()) {
    auto it = values_.find(name);
    if (it != values_.end()) values_.erase(it);
    return;
  }
  values_[std::string(name)] = std::string(value);
}

bool FakePrinter::Write(std::string_view bytes) {
  if (status != PrinterStatus::kReady) return false;
  printed.append(bytes);
  return true;
}

void FakeSpeaker::Sound(int frequencyHz, int durationMs) {
  Record(frequencyHz, durationMs);
  clock_.Advance(durationMs);
}

ChildRunner::Result FakeChildRunner::Run(const std::vector<std::string>& argv) {
  commands.push_back(argv);
  if (!runForReal || argv.empty()) return cannedResult;
  pid_t pid = fork();
  if (pid < 0) return Result{false, 0};
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code == 127) return Result{false, 0};
  return Result{true, code};
}

EventLoop::SourceId FakeEventLoop::AddSource(int, std::function<bool()> onReady) {
  SourceId id = nextId_++;
  sources_[id] = std::move(onReady);
  return id;
}

void FakeEventLoop::RemoveSource(SourceId id) { sources_.erase(id); }

bool FakeEventLoop::ServeSources() {
  bool activity = false;
  // Copy: a source may remove itself while it is served.
  auto sources = sources_;
  for (auto& [id, onReady] : sources)
    if (onReady()) activity = true;
  return activity;
}

Wake FakeEventLoop::Wait(int timeoutMs, bool keysEnd) {
  ++waits;
  int64_t waited = 0;
  for (;;) {
    if (terminationRequested) return Wake::kSignal;
    if (keysEnd && keyboard_.KeyAvailable()) return Wake::kKey;
    if (ServeSources()) return Wake::kSource;
    if (onIdle) {
      onIdle();
      if (keysEnd && keyboard_.KeyAvailable()) return Wake::kKey;
    }
    if (timeoutMs >= 0 && waited >= timeoutMs) return Wake::kTimeout;
    int64_t step = stepMs;
    if (timeoutMs >= 0) step = std::min<int64_t>(step, timeoutMs - waited);
    if (step <= 0) return Wake::kTimeout;
    clock_.Advance(step);
    waited += step;
    if (timeoutMs < 0 && waited > stallLimitMs)
      throw FakeStall("the program waits for input that the test never gives");
  }
}

void FakeEventLoop::Delay(int ms) {
  int64_t waited = 0;
  while (waited < ms) {
    ServeSources();
    if (onIdle) onIdle();
    int64_t step = std::min<int64_t>(stepMs, ms - waited);
    clock_.Advance(step);
    waited += step;
  }
}

FakePlatform::FakePlatform() = default;

}  // namespace korvelt
