// The screen colours (PC colours 0..15) and the box style every screen draws with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/screen_buffer.h"

namespace korvelt {

// In the order the configuration file keeps them.
struct Colours {
  uint8_t menuBackground = 1;
  uint8_t menuForeground = 7;
  uint8_t barForeground = 15;
  uint8_t barBackground = 4;
  uint8_t menuBorder = 11;
  uint8_t menuEmphasised = 15;
  uint8_t hotKeyInitial = 12;
  uint8_t hotKeyText = 10;
  uint8_t fieldPrompt = 11;
  uint8_t menuHeader = 14;
  uint8_t fieldInputForeground = 0;
  uint8_t fieldInputBackground = 7;
  uint8_t advisoryForeground = 1;
  uint8_t advisoryBackground = 3;
  uint8_t helpForeground = 15;
  uint8_t helpBackground = 0;
  uint8_t boxStyle = 1;  // 1..4
  uint8_t directoryBorderForeground = 0;
  uint8_t directoryBorderBackground = 7;

  static constexpr size_t kCount = 19;
  std::array<uint8_t, kCount> ToBytes() const;
  static Colours FromBytes(const std::array<uint8_t, kCount>& bytes);
  bool operator==(const Colours&) const = default;

  uint8_t Bar() const { return MakeAttribute(barForeground, barBackground); }
  uint8_t Menu() const { return MakeAttribute(menuForeground, menuBackground); }
  uint8_t Border() const { return MakeAttribute(menuBorder, menuBackground); }
  uint8_t Advisory() const { return MakeAttribute(advisoryForeground, advisoryBackground); }
  uint8_t Help() const { return MakeAttribute(helpForeground, helpBackground); }
  uint8_t Prompt() const { return MakeAttribute(fieldPrompt, menuBackground); }
  uint8_t Input() const { return MakeAttribute(fieldInputForeground, fieldInputBackground); }
  uint8_t Header() const { return MakeAttribute(menuHeader, kBlack); }
};

}  // namespace korvelt
