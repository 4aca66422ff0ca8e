// The hand-over of a call's questions between the modem and the program's thread.
#include "platform/modem/call_questions.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace korvelt {

CallQuestions::CallQuestions()
    : questionFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), answerFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CallQuestions::~CallQuestions() {
  if (questionFd_ >= 0) close(questionFd_);
  if (answerFd_ >= 0) close(answerFd_);
}

void CallQuestions::Signal(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

void CallQuestions::Drain(int fd) {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t got = read(fd, &value, sizeof value);
}

void CallQuestions::Ask(CallQuestion question) {
  std::lock_guard lock(mutex_);
  question_ = std::move(question);
  asked_ = false;
  answer_.reset();
  Drain(answerFd_);
  Signal(questionFd_);
}

std::optional<CallAnswer> CallQuestions::TakeAnswer() {
  std::lock_guard lock(mutex_);
  Drain(answerFd_);
  std::optional<CallAnswer> answer = std::move(answer_);
  answer_.reset();
  return answer;
}

void CallQuestions::Withdraw() {
  std::lock_guard lock(mutex_);
  question_.reset();
  asked_ = false;
  answer_.reset();
  Drain(answerFd_);
  Drain(questionFd_);
}

std::optional<CallQuestion> CallQuestions::TakeQuestion() {
  std::lock_guard lock(mutex_);
  Drain(questionFd_);
  if (!question_ || asked_) return std::nullopt;
  asked_ = true;
  return question_;
}

void CallQuestions::Answer(CallAnswer answer) {
  std::lock_guard lock(mutex_);
  if (!question_ || !asked_) return;  // withdrawn meanwhile
  question_.reset();
  asked_ = false;
  answer_ = std::move(answer);
  Signal(answerFd_);
}

}  // namespace korvelt
