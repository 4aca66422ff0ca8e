// The bytes each emulation sends for the cursor and editing keys.
#pragma once

#include <string_view>

#include "terminal/emulation.h"

namespace korvelt {

// The translation of a key in the emulation; empty when the key is sent as it is.
std::string_view KeySequenceFor(Emulation emulation, int key);

}  // namespace korvelt
