// The start-up banner with the product name in block letters.
#pragma once

#include "platform/screen_buffer.h"

namespace korvelt {

void DrawBanner(ScreenBuffer& screen);

}  // namespace korvelt
