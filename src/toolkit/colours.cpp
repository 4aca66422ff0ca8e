// The screen colours in the order the configuration file keeps them.
#include "toolkit/colours.h"

namespace korvelt {

std::array<uint8_t, Colours::kCount> Colours::ToBytes() const {
  return {menuBackground,
          menuForeground,
          barForeground,
          barBackground,
          menuBorder,
          menuEmphasised,
          hotKeyInitial,
          hotKeyText,
          fieldPrompt,
          menuHeader,
          fieldInputForeground,
          fieldInputBackground,
          advisoryForeground,
          advisoryBackground,
          helpForeground,
          helpBackground,
          boxStyle,
          directoryBorderForeground,
          directoryBorderBackground};
}

Colours Colours::FromBytes(const std::array<uint8_t, kCount>& b) {
  Colours c;
  c.menuBackground = b[0];
  c.menuForeground = b[1];
  c.barForeground = b[2];
  c.barBackground = b[3];
  c.menuBorder = b[4];
  c.menuEmphasised = b[5];
  c.hotKeyInitial = b[6];
  c.hotKeyText = b[7];
  c.fieldPrompt = b[8];
  c.menuHeader = b[9];
  c.fieldInputForeground = b[10];
  c.fieldInputBackground = b[11];
  c.advisoryForeground = b[12];
  c.advisoryBackground = b[13];
  c.helpForeground = b[14];
  c.helpBackground = b[15];
  c.boxStyle = b[16];
  c.directoryBorderForeground = b[17];
  c.directoryBorderBackground = b[18];
  return c;
}

}  // namespace korvelt
