// The built-in colour schemes and the colour editor's rule for taking a working copy.
#pragma once

#include "toolkit/colours.h"

namespace korvelt {

// The colour defaults: also the colours of a new configuration.
Colours ColourScheme();
// The monochrome defaults; the box style is the one given.
Colours MonochromeScheme(uint8_t boxStyle);
// The colours in force after accepting the working copy: a black field prompt or menu
// header keeps the colour in force.
Colours AcceptedColours(const Colours& inForce, const Colours& working);

}  // namespace korvelt
