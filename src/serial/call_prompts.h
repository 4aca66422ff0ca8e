// The program's side of a call's questions: an unknown host key asked on the status
// line, a changed one reported, the password answered with the entry's.
#pragma once

#include "platform/modem/call_questions.h"
#include "serial/line_services.h"

namespace korvelt {

// The status-line question for an unknown host key (at most a screen row wide).
std::string UnknownHostKeyQuestion(const CallQuestion& question);

// Answers the question waiting in `questions`, if any; true when there was one.
bool AnswerCallQuestion(LineServices& line, CallQuestions& questions);

// Serves `questions` from the event loop, whatever screen is waiting on it then.
class CallQuestionSource {
 public:
  CallQuestionSource(LineServices& line, CallQuestions& questions);
  ~CallQuestionSource();
  CallQuestionSource(const CallQuestionSource&) = delete;
  CallQuestionSource& operator=(const CallQuestionSource&) = delete;

 private:
  LineServices& line_;
  CallQuestions& questions_;
  EventLoop::SourceId source_;
  bool asking_ = false;
};

}  // namespace korvelt
