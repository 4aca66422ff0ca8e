// libFuzzer target: the built-in modem without its sockets. A script of steps drives the
// command interpreter (typed bytes, time, call outcomes, DTR), the dial strings and the
// number file they are looked up in, and the telnet engine with the remote's bytes.
// Output must stay in proportion to input and every dialled target must be well formed.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/modem/dial_target.h"
#include "platform/modem/hayes_engine.h"
#include "platform/modem/telnet_engine.h"

namespace {

using namespace korvelt;

// What each step of the script does; the step's byte chooses, a length byte follows
// and then that many bytes of payload.
enum class Step : uint8_t { kType, kRemoteBytes, kTimePasses, kCallOutcome, kDtr, kNumberFile, kCount };

// A remote's requests are answered in a few bytes each (IAC SB TTYPE IS ANSI IAC SE for six).
constexpr size_t kRepliesPerByte = 4;
constexpr size_t kTerminalOutputBound = 64 * 1024;

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(".-_:").find(c) != std::string_view::npos;
}

void CheckTarget(const DialTarget& target) {
  if (target.host.empty() || target.port == 0) std::abort();
  for (char c : target.host)
    if (!HostCharacter(c)) std::abort();
}

class Session {
 public:
  Session(bool telnet, TelnetEngine::Role role) : telnet_(telnet), role_(role) {}

  void Run(const uint8_t* data, size_t size) {
    while (size >= 2) {
      Step step = static_cast<Step>(data[0] % static_cast<uint8_t>(Step::kCount));
      size_t length = std::min<size_t>(data[1], size - 2);
      Do(step, data + 2, length);
      data += 2 + length;
      size -= 2 + length;
      Drain();
    }
  }

 private:
  void Do(Step step, const uint8_t* payload, size_t length) {
    switch (step) {
      case Step::kType: engine_.FromTerminal(payload, length, now_); break;
      case Step::kRemoteBytes: FromRemote(payload, length); break;
      case Step::kTimePasses:
        now_ += 1 + (length > 0 ? payload[0] : 0) * 20;
        engine_.Tick(now_);
        break;
      case Step::kCallOutcome: CallOutcome(length > 0 ? payload[0] : 0); break;
      case Step::kDtr: engine_.SetDtr(length > 0 && (payload[0] & 1) != 0, now_); break;
      case Step::kNumberFile: numbers_ = NumberFile::Parse({reinterpret_cast<const char*>(payload), length}); break;
      case Step::kCount: break;
    }
    RunActions();
  }

  void FromRemote(const uint8_t* bytes, size_t size) {
    if (!call_) return;
    if (!remote_) {
      remote_.emplace(role_);
      remote_->Start();
      remote_->TakeOutput();
    }
    std::vector<uint8_t> data;
    remote_->Receive(bytes, size, data);
    if (data.size() > size) std::abort();
    if (remote_->TakeOutput().size() > kRepliesPerByte * size + 16) std::abort();  // replies must not multiply
  }

  void CallOutcome(uint8_t choice) {
    switch (choice % 5) {
      case 0: engine_.CallConnected(now_); break;
      case 1: engine_.CallFailed(static_cast<ModemResult>(choice / 5 % 9)); break;
      case 2: engine_.RemoteClosed(); break;
      case 3: engine_.CallerArrived(now_); break;
      default: engine_.CallerLeft(); break;
    }
    call_ = engine_.CallUp();
    if (!call_) remote_.reset();
  }

  void RunActions() {
    while (std::optional<ModemAction> action = engine_.NextAction()) {
      if (action->kind == ModemAction::Kind::kDial) CheckTarget(action->target);
      if (action->kind == ModemAction::Kind::kHangUp || action->kind == ModemAction::Kind::kCancelCall) {
        call_ = false;
        remote_.reset();
      }
    }
  }

  void Drain() {
    if (engine_.TakeTerminalOutput().size() > kTerminalOutputBound) std::abort();
    std::vector<uint8_t> toRemote = engine_.TakeRemoteOutput();
    if (remote_ && telnet_) {
      remote_->Send(toRemote.data(), toRemote.size());
      if (remote_->TakeOutput().size() > 2 * toRemote.size() + 16) std::abort();  // IAC doubled, CR NUL
    }
  }

  bool telnet_;
  TelnetEngine::Role role_;
  NumberFile numbers_;
  HayesEngine engine_{ModemProfile{}, [this](std::string_view number) { return numbers_.Find(number); }};
  std::optional<TelnetEngine> remote_;
  bool call_ = false;
  int64_t now_ = 1000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte: telnet or raw, and which side of the call the modem is.
  Session session((data[0] & 1) != 0, (data[0] & 2) != 0 ? TelnetEngine::Role::kAnswerer : TelnetEngine::Role::kCaller);
  session.Run(data + 1, size - 1);
  return 0;
}
