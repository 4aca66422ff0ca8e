// The smart responder: a likely answer to a prompt a script did not expect.
#pragma once

#include <string>

#include "platform/screen_buffer.h"

namespace korvelt {

// The answer (at most two characters) to the prompt line found from the cursor's row up.
std::string SmartResponder(const ScreenBuffer& screen);

}  // namespace korvelt
