// The start-up banner with the product name in block letters.
#include "app/banner.h"

#include "toolkit/box.h"

namespace korvelt {

namespace {

constexpr uint8_t kShade = 178;

// Seven rows of the name, '#' for a block.
constexpr const char* kLetters[7] = {
    "##   ##  #######  ######   ##   ##  #######  ##       ########",
    "##  ##  ##     ## ##   ##  ##   ##  ##       ##          ##   ",
    "## ##   ##     ## ##   ##  ##   ##  ##       ##          ##   ",
    "####    ##     ## ######   ##   ##  #####    ##          ##   ",
    "## ##   ##     ## ##  ##    ## ##   ##       ##          ##   ",
    "##  ##  ##     ## ##   ##    ###    ##       ##          ##   ",
    "##   ##  #######  ##    ##    #     #######  #######     ##   ",
};

}  // namespace

void DrawBanner(ScreenBuffer& screen) {
  screen.Fill(1, 1, ScreenBuffer::kColumns, ScreenBuffer::kRows, kShade, MakeAttribute(kLightGrey, kBlue));
  DrawFilledBox(screen, 5, 6, 75, 16, MakeAttribute(kWhite, kBlack), 2);
  uint8_t letters = MakeAttribute(kYellow, kBlack);
  for (int row = 0; row < 7; ++row) {
    const char* line = kLetters[row];
    for (int column = 0; line[column] != '\0'; ++column)
      if (line[column] == '#') screen.Put(9 + column, 8 + row, kShade, letters);
  }
}

}  // namespace korvelt
