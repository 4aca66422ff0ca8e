// The hand-over of a call's questions between the modem and the program, and the
// status-line text of an unknown host key.
#include "platform/modem/call_questions.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "serial/call_prompts.h"

namespace korvelt {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(CallQuestionsTest, OneQuestionAnsweredOnceAndWithdrawnAnswersIgnored) {
  CallQuestions questions;
  EXPECT_FALSE(questions.TakeQuestion());
  questions.Ask({CallQuestion::Kind::kUnknownHostKey, "[127.0.0.1]:2222", "SHA256:abc"});
  EXPECT_TRUE(Readable(questions.QuestionFd()));
  std::optional<CallQuestion> question = questions.TakeQuestion();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->fingerprint, "SHA256:abc");
  EXPECT_FALSE(questions.TakeQuestion()) << "taken once, while it is being asked";
  EXPECT_FALSE(Readable(questions.AnswerFd()));
  questions.Answer({true, {}});
  EXPECT_TRUE(Readable(questions.AnswerFd()));
  std::optional<CallAnswer> answer = questions.TakeAnswer();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->yes);
  EXPECT_FALSE(questions.TakeAnswer());

  // The call went while the question was on the screen: the late answer is dropped.
  questions.Ask({CallQuestion::Kind::kPassword, "h", {}});
  ASSERT_TRUE(questions.TakeQuestion());
  questions.Withdraw();
  questions.Answer({true, "secret"});
  EXPECT_FALSE(questions.TakeAnswer());
  EXPECT_FALSE(Readable(questions.AnswerFd()));
  EXPECT_FALSE(Readable(questions.QuestionFd()));
}

TEST(CallQuestionsTest, UnknownHostKeyQuestionFitsTheStatusLine) {
  const std::string fingerprint = "SHA256:" + std::string(43, 'x');
  std::string text = UnknownHostKeyQuestion({CallQuestion::Kind::kUnknownHostKey, "[127.0.0.1]:2222", fingerprint});
  EXPECT_EQ(text, "NEW HOST KEY " + fingerprint + " TRUST IT (Y/N)?");
  EXPECT_LE(text.size(), 80u);
  // An overlong one keeps its end: the question stays readable.
  text = UnknownHostKeyQuestion({CallQuestion::Kind::kUnknownHostKey, "h", fingerprint + std::string(20, 'y')});
  EXPECT_EQ(text.size(), 80u);
  EXPECT_TRUE(text.ends_with("TRUST IT (Y/N)?"));
  text = UnknownHostKeyQuestion({CallQuestion::Kind::kUnknownCertificate, "127.0.0.1:443", fingerprint});
  EXPECT_EQ(text, "NEW CERT " + fingerprint + " TRUST IT (Y/N)?");
}

}  // namespace
}  // namespace korvelt
