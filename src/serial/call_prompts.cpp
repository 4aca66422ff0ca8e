// Questions of a call through the built-in modem, put to the person at the keyboard.
#include "serial/call_prompts.h"

#include <algorithm>
#include <utility>

#include "platform/screen_buffer.h"
#include "toolkit/input_widgets.h"

namespace korvelt {

std::string UnknownHostKeyQuestion(const CallQuestion& question) {
  // A SHA256 fingerprint leaves no room for the host on the row; the call names it.
  // "CERT": a SHA256 fingerprint and "CERTIFICATE" would not fit the row together.
  const char* what = question.kind == CallQuestion::Kind::kUnknownCertificate ? "NEW CERT " : "NEW HOST KEY ";
  std::string text = what + question.fingerprint + " TRUST IT (Y/N)?";
  if (text.size() > ScreenBuffer::kColumns) text = text.substr(text.size() - ScreenBuffer::kColumns);
  return text;
}

namespace {

constexpr size_t kMaxPasswordWidth = 64;

// The entry's password first; when there is none (or the server refused it: the field
// holds only 15 characters) the person is asked, the typing hidden.
std::string PasswordForCall(const CallQuestionHost& host, const CallQuestion& question) {
  if (!question.again && !host.currentPassword.empty()) return host.currentPassword;
  PromptSpec where;
  where.prompt = " PASSWORD FOR " + question.host + ": ";
  const size_t columns = ScreenBuffer::kColumns;
  if (where.prompt.size() > columns / 2) where.prompt = " PASSWORD: ";
  size_t width = std::min(kMaxPasswordWidth, columns - where.prompt.size() - static_cast<size_t>(where.column) - 1);
  ScreenBuffer& screen = host.platform.Screen();
  ScreenBuffer::Saved under = screen.Save();
  TextInputResult typed = ReadTextInput(host.ui, where, width, "", false, true);
  screen.Restore(under);
  return typed.Escaped() ? std::string() : typed.text;
}

}  // namespace

bool AnswerCallQuestion(const CallQuestionHost& host, CallQuestions& questions) {
  std::optional<CallQuestion> question = questions.TakeQuestion();
  if (!question) return false;
  switch (question->kind) {
    case CallQuestion::Kind::kPassword: questions.Answer({true, PasswordForCall(host, *question)}); break;
    case CallQuestion::Kind::kChangedHostKey: host.report(ErrorNumber::kHostKeyChanged, question->host); break;
    case CallQuestion::Kind::kUnknownCertificate:
    case CallQuestion::Kind::kUnknownHostKey: {
      ScreenBuffer& screen = host.platform.Screen();
      ScreenBuffer::Saved under = screen.Save();
      Answer answer = host.ui.AskYesNo(UnknownHostKeyQuestion(*question));
      screen.Restore(under);
      questions.Answer({answer == Answer::kYes, {}});
      break;
    }
  }
  return true;
}

CallQuestionSource::CallQuestionSource(CallQuestionHost host, CallQuestions& questions)
    : host_(std::move(host)), questions_(questions) {
  source_ = host_.platform.Events().AddSource(questions_.QuestionFd(), [this] {
    // A question is put while another screen waits; the wait inside it comes back here.
    if (asking_) return false;
    asking_ = true;
    bool asked = AnswerCallQuestion(host_, questions_);
    asking_ = false;
    return asked;
  });
}

CallQuestionSource::~CallQuestionSource() { host_.platform.Events().RemoveSource(source_); }

}  // namespace korvelt
