// Dial strings and the number file of the built-in modem.
#include "platform/modem/dial_target.h"

#include <gtest/gtest.h>

namespace korvelt {
namespace {

const NumberFile kNumbers = NumberFile::Parse(
    "# numbers the modem can dial\n"
    "555-1234 = bbs.example.org:2323\n"
    "  ; a comment after blanks\n"
    "\n"
    "(01234) 567 890 = 10.0.0.7 raw\n"
    "555-2222 = ssh://guest@10.0.0.8:2222\n"
    "555-3333 = rlogin://sysop:guest@bbs.example.org\n"
    "0800-BAD = not a host at all\n"
    "no equals sign here\n"
    " = nothing:1\n");

NumberLookup Lookup() {
  return [](std::string_view number) { return kNumbers.Find(number); };
}

TEST(NumberFileTest, KeepsWellFormedEntriesAndSkipsTheRest) {
  EXPECT_EQ(kNumbers.Size(), 5u);
  EXPECT_EQ(kNumbers.Find("5551234"), "bbs.example.org:2323");
  EXPECT_EQ(kNumbers.Find("01234-567890"), "10.0.0.7 raw");
  EXPECT_EQ(kNumbers.Find("555-12345"), std::nullopt);
}

DialTarget Target(std::string host, uint16_t port, bool telnet, bool ssh, std::string user, bool rlogin = false,
                  std::string serverUser = {}, bool websocket = false, bool tls = false, std::string path = {}) {
  DialTarget target;
  target.host = std::move(host);
  target.port = port;
  target.telnet = telnet;
  target.ssh = ssh;
  target.user = std::move(user);
  target.rlogin = rlogin;
  target.serverUser = std::move(serverUser);
  target.websocket = websocket;
  target.tls = tls;
  target.path = std::move(path);
  return target;
}

struct DialCase {
  const char* dial;
  bool telnetByDefault;
  std::optional<DialTarget> target;  // nullopt: the problem below
  DialProblem problem;
};

TEST(DialStringTest, NamesHostsNumbersAndProblems) {
  const DialCase cases[] = {
      {"bbs.example.org", true, Target("bbs.example.org", 23, true, false, {}), {}},
      {"T bbs.example.org:2323", true, Target("bbs.example.org", 2323, true, false, {}), {}},
      {"Tbbs.example.org:2323", true, Target("bbs.example.org", 2323, true, false, {}), {}},
      {"P 127.0.0.1:99", false, Target("127.0.0.1", 99, false, false, {}), {}},
      {"Ttelnet://h.example:99", false, Target("h.example", 99, true, false, {}), {}},
      {"raw://h.example:99", true, Target("h.example", 99, false, false, {}), {}},
      {"T[::1]:2323", true, Target("::1", 2323, true, false, {}), {}},
      {"T h.example:23 raw", true, Target("h.example", 23, false, false, {}), {}},
      {"T 555-1234", true, Target("bbs.example.org", 2323, true, false, {}), {}},
      {"T555 1234;", true, Target("bbs.example.org", 2323, true, false, {}), {}},
      {"T (01234) 567890", true, Target("10.0.0.7", 23, false, false, {}), {}},
      {"T ssh://bbs@h.example", true, Target("h.example", 22, false, true, "bbs"), {}},
      {"ssh://bbs@h.example:2222", true, Target("h.example", 2222, false, true, "bbs"), {}},
      {"Tssh://[::1]:2200", true, Target("::1", 2200, false, true, ""), {}},
      {"ssh://[::1]", true, Target("::1", 22, false, true, ""), {}},
      {"T 555-2222", true, Target("10.0.0.8", 2222, false, true, "guest"), {}},
      {"T rlogin://bbs@h.example", true, Target("h.example", 513, false, false, "bbs", true, "bbs"), {}},
      {"rlogin://Joe:joe-bbs@[::1]:5130", true, Target("::1", 5130, false, false, "Joe", true, "joe-bbs"), {}},
      {"RLOGIN://h.example", false, Target("h.example", 513, false, false, "", true, ""), {}},
      {"T 555-3333", true, Target("bbs.example.org", 513, false, false, "sysop", true, "guest"), {}},
      {"ws://h.example", true, Target("h.example", 80, false, false, "", false, "", true, false, "/"), {}},
      {"T wss://[::1]:8443/ws/bbs?x=1",
       true,
       Target("::1", 8443, false, false, "", false, "", true, true, "/ws/bbs?x=1"),
       {}},
      {"WSS://h.example/", true, Target("h.example", 443, false, false, "", false, "", true, true, "/"), {}},
      {"ws://h.example/a b", true, std::nullopt, DialProblem::kMalformed},
      {"ws://joe@h.example/", true, std::nullopt, DialProblem::kMalformed},
      {"ws:///path", true, std::nullopt, DialProblem::kMalformed},
      {"rlogin://joe:@h.example", true, std::nullopt, DialProblem::kMalformed},
      {"rlogin://a b@h.example", true, std::nullopt, DialProblem::kMalformed},
      {"rlogin://joe@h.example raw", true, std::nullopt, DialProblem::kMalformed},
      {"rlogin://joe@", true, std::nullopt, DialProblem::kMalformed},
      {"T ssh://b;d@h.example", true, std::nullopt, DialProblem::kMalformed},
      {"T ssh://@h.example", true, std::nullopt, DialProblem::kMalformed},
      {"T ssh://bbs@h.example raw", true, std::nullopt, DialProblem::kMalformed},
      {"", true, std::nullopt, DialProblem::kMalformed},
      {"T", true, std::nullopt, DialProblem::kMalformed},
      {"T  ;", true, std::nullopt, DialProblem::kMalformed},
      {"T host:0", true, std::nullopt, DialProblem::kMalformed},
      {"T host:70000", true, std::nullopt, DialProblem::kMalformed},
      {"T host:", true, std::nullopt, DialProblem::kMalformed},
      {"T :23", true, std::nullopt, DialProblem::kMalformed},
      {"T host:2x", true, std::nullopt, DialProblem::kMalformed},
      {"T host name", true, std::nullopt, DialProblem::kMalformed},
      {"T h$st;rm -rf", true, std::nullopt, DialProblem::kMalformed},
      {"T [::1", true, std::nullopt, DialProblem::kMalformed},
      {"T 555-9999", true, std::nullopt, DialProblem::kUnknownNumber},
      {"T 0800-BAD", true, std::nullopt, DialProblem::kUnknownNumber},
  };
  for (const DialCase& c : cases) {
    auto result = ParseDialString(c.dial, Lookup(), c.telnetByDefault);
    if (c.target) {
      ASSERT_TRUE(std::holds_alternative<DialTarget>(result)) << c.dial;
      EXPECT_EQ(std::get<DialTarget>(result), *c.target) << c.dial;
    } else {
      ASSERT_TRUE(std::holds_alternative<DialProblem>(result)) << c.dial;
      EXPECT_EQ(std::get<DialProblem>(result), c.problem) << c.dial;
    }
  }
}

}  // namespace
}  // namespace korvelt
