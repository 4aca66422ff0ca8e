// Key token expansion and macros made ready for typing.
#include <gtest/gtest.h>

#include "automation/key_tokens.h"
#include "automation/macro_file.h"
#include "core/settings.h"
#include "support/key_text.h"

namespace korvelt {
namespace {

class KeyTokens : public ::testing::Test {
 protected:
  KeyTokens() {
    settings.modemReset = "ATZ^M";
    settings.modemInit = "AT S0=0[MERCURY]^M";
    settings.mercuryPrefix = "[UP]132";
    settings.modemHangUp = "~~~+++~~~AT H0^M";
    settings.dialPrefix[0] = "ATDT";
    settings.userName = "John Ronald Tolkien";
  }
  std::string Expand(std::string_view text) { return ExpandKeyTokens(text, context); }

  Settings settings;
  bool quit = false;
  TokenContext context{settings, quit};
};

TEST_F(KeyTokens, TranslatesTextToBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ATZ#", "ATZ\r"},
      {"a^^b", "a^b"},
      {"^^J", "^J"},  // the literal ^ is not combined with what follows
      {"^^^J", "^\n"},
      {"ab^", "ab"},  // a last ^ is dropped
      {"^j^M^[^@", KeyText({10, 13, 27, 0})},
      {"^?", KeyText({255})},  // '?' - 64 wraps round
      {"~~X", "~~X"},          // pauses are the reader's business
      {"[@DIR]", KeyText({255, 'D', 'I', 'R', 255})},
      {"[@DIR", "[@DIR"},
      {"x[@a]b]", KeyText({'x', 255, 'a', 255, 'b', ']'})},
      {"[ALT-D]", KeyText({160})},
      {"[alt-d][Alt-A][ALT-Z]", KeyText({160, 158, 172})},
      {"[UP][DOWN][HOME][END][LEFT][RIGHT][PGUP][PGDN]", KeyText({200, 208, 199, 207, 203, 205, 201, 209})},
      {"[TAB][ESC][S-TAB][DEL]", KeyText({9, 27, 143, 211})},
      {"[F1][f10]", KeyText({187, 196})},
      {"[RESET]", "ATZ\r"},
      {"[PREFIX1]555-1234#", "ATDT555-1234\r"},
      {"[PREFIX2]x", "x"},
      {"[HANGUP]", "~~~+++~~~AT H0\r"},
      // Inserted strings are searched for the tokens that come later in the table only.
      {"[MERCURY]", "[UP]132"},
      {"[INIT]", "AT S0=0[UP]132\r"},
      {"[NOSUCH]", "[NOSUCH]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
  EXPECT_FALSE(quit);
}

TEST_F(KeyTokens, QuitTokenIsRemovedAndRequestsQuit) {
  EXPECT_EQ(Expand("bye[quit]#"), "bye\r");
  EXPECT_TRUE(quit);
  EXPECT_EQ(Expand("more"), "more");
  EXPECT_TRUE(quit) << "the request stays set";
}

TEST_F(KeyTokens, LongTextsAreCut) {
  EXPECT_EQ(Expand(std::string(300, 'a')), std::string(kMaxKeyText, 'a'));
  std::string manyResets;
  for (int i = 0; i < 60; ++i) manyResets += "[HANGUP]";
  EXPECT_EQ(Expand(manyResets).size(), kMaxKeyText);
}

TEST_F(KeyTokens, MacroVariables) {
  MacroSet macros;
  macros.Set(1, "*NAME|*first|*LAST|*Password#");
  macros.Set(11, "[ESC]*LAST^M");
  settings.userName = "John Ronald Tolkien";
  EXPECT_EQ(ExpandMacro(macros, 1, context, "se#cr^et"), "John Ronald Tolkien|John|Ronald|se#cr^et\r")
      << "a password is typed as it stands";
  EXPECT_EQ(ExpandMacro(macros, 11, context, ""), "\x1bRonald\r");
  settings.userName = "Cher";
  EXPECT_EQ(ExpandMacro(macros, 1, context, ""), "Cher|Cher||\r");
  for (int number : {0, 2, 21}) EXPECT_EQ(ExpandMacro(macros, number, context, "pw"), "") << number;
}

}  // namespace
}  // namespace korvelt
