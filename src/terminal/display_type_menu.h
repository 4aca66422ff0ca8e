// ChooseDisplayType: the ALT-M question that switches the display emulation.
#pragma once

#include <optional>
#include <string_view>

#include "terminal/emulation.h"
#include "toolkit/ui.h"

namespace korvelt {

// The question offering the three other emulations.
std::string_view DisplayTypeQuestion(Emulation current);
// The emulation a key selects (either case; the current one's letter keeps it), if any.
std::optional<Emulation> DisplayTypeForKey(int key);

// Asks in a one-line box centred on row 13 and reads one key. Returns the chosen
// emulation, or nothing when the key chose none. The caller switches the emulator and,
// with raw logging on, reopens the raw log of the returned emulation.
std::optional<Emulation> ChooseDisplayType(Ui& ui, Emulation current);

}  // namespace korvelt
