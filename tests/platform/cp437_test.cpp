// The CP437 glyph table, both ways.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/keyboard_decoder.h"

namespace korvelt {
namespace {

TEST(Cp437, ShowsThePcGlyphs) {
  struct Case {
    uint8_t character;
    char32_t glyph;
  };
  const Case cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x0E, U'\u266B'}, {0x10, U'\u25BA'}, {0x1E, U'\u25B2'},
                        {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
                        {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.character), c.glyph) << int(c.character);
}

TEST(Cp437, TypedGlyphsMapBackToTheUpperHalf) {
  for (int character = 0x80; character <= 0xFF; ++character)
    EXPECT_EQ(UnicodeToCp437Upper(Cp437ToUnicode(static_cast<uint8_t>(character))), character) << character;
  EXPECT_EQ(UnicodeToCp437Upper(U'\u263A'), 0) << "control-range glyphs are not typed keys";
  EXPECT_EQ(UnicodeToCp437Upper(U'A'), 0);
  EXPECT_EQ(UnicodeToCp437Upper(U'\u20AC'), 0) << "no euro sign in CP437";
}

// What the console writes for a glyph is what the keyboard reads back as the same byte.
TEST(Cp437, Utf8OfEveryUpperGlyphDecodesBackToItsByte) {
  for (int character = 0x80; character <= 0xFF; ++character) {
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(character)));
    KeyboardDecoder decoder;
    decoder.Feed(utf8, 0);
    EXPECT_EQ(decoder.NextKey(), character) << character;
  }
  std::string encoded;
  for (char32_t glyph : {U'A', U'\u00E9', U'\u2554', U'\U0001F600'}) AppendUtf8(encoded, glyph);
  EXPECT_EQ(encoded, "A\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace korvelt
