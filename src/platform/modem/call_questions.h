// What a call through the built-in modem asks the person at the keyboard (an unknown
// host key, a password) and what it tells them (a changed host key), passed between the
// modem's side and the program's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace korvelt {

struct CallQuestion {
  enum class Kind : uint8_t {
    kUnknownHostKey,      // trust this key? (yes: it is added to known_hosts)
    kChangedHostKey,      // told only: the call is refused
    kPassword,            // the secret to answer the server's password prompt with
    kUnknownCertificate,  // trust this TLS certificate no authority vouches for?
  };
  Kind kind = Kind::kPassword;
  std::string host;         // host or [host]:port, as known_hosts names it
  std::string fingerprint;  // SHA256:... of the key the server showed
  bool again = false;       // kPassword: the password given before was refused
};

struct CallAnswer {
  bool yes = false;
  std::string secret;
};

// One question at a time. The modem posts it and waits on AnswerFd; the program waits
// on QuestionFd, takes it and answers. Both descriptors are eventfds owned here.
class CallQuestions {
 public:
  CallQuestions();
  ~CallQuestions();
  CallQuestions(const CallQuestions&) = delete;
  CallQuestions& operator=(const CallQuestions&) = delete;

  // --- the modem's side ---
  // Replaces any question not yet answered.
  void Ask(CallQuestion question);
  // The answer once given (then the question is settled).
  std::optional<CallAnswer> TakeAnswer();
  // Withdraws a question nobody needs any more (the call was hung up).
  void Withdraw();
  int AnswerFd() const { return answerFd_; }

  // --- the program's side ---
  std::optional<CallQuestion> TakeQuestion();
  void Answer(CallAnswer answer);
  int QuestionFd() const { return questionFd_; }

 private:
  static void Signal(int fd);
  static void Drain(int fd);

  std::mutex mutex_;
  std::optional<CallQuestion> question_;
  bool asked_ = false;  // taken by the program and not yet answered
  std::optional<CallAnswer> answer_;
  int questionFd_ = -1, answerFd_ = -1;
};

}  // namespace korvelt
