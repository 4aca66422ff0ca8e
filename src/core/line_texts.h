// How a line setting reads in the forms that edit it.
#pragma once

#include <string>

namespace korvelt {

// The parity letter of a directory entry or a default as its five-column choice word.
inline std::string ParityText(char parity) {
  switch (parity) {
    case 'E': return "Even ";
    case 'M': return "Mark ";
    case 'N': return "None ";
    case 'O': return "Odd  ";
    case 'S': return "Space";
    default: return "     ";
  }
}

}  // namespace korvelt
