// The program's side of a call's questions: an unknown host key asked on the status
// line, a changed one reported, the password answered with the entry's.
#pragma once

#include <string>

#include "core/error_reporter.h"
#include "platform/modem/call_questions.h"
#include "platform/platform.h"
#include "toolkit/ui.h"

namespace korvelt {

// The status-line question for an unknown host key (at most a screen row wide).
std::string UnknownHostKeyQuestion(const CallQuestion& question);

// What answering a call's questions reaches: the screen, the status line, the error
// reporter and the password of the entry being called.
struct CallQuestionHost {
  Platform& platform;
  Ui& ui;
  ErrorReporter report;
  const std::string& currentPassword;
};

// Answers the question waiting in `questions`, if any; true when there was one.
bool AnswerCallQuestion(const CallQuestionHost& host, CallQuestions& questions);

// Serves `questions` from the event loop, whatever screen is waiting on it then.
class CallQuestionSource {
 public:
  CallQuestionSource(CallQuestionHost host, CallQuestions& questions);
  ~CallQuestionSource();
  CallQuestionSource(const CallQuestionSource&) = delete;
  CallQuestionSource& operator=(const CallQuestionSource&) = delete;

 private:
  CallQuestionHost host_;
  CallQuestions& questions_;
  EventLoop::SourceId source_;
  bool asking_ = false;
};

}  // namespace korvelt
