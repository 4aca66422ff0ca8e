// The texts the directory displays, the editor and the printout show for an entry's settings.
#pragma once

#include <cstdint>
#include <string>

#include "directory/directory_file.h"
#include "platform/text.h"

namespace korvelt {

// The line speeds an entry can hold, in the editor's order.
constexpr uint16_t kEntrySpeeds[] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 19200, 38400, 57600};

// The speed left-aligned in 5 columns: "2400 ".
std::string BaudText(uint16_t baud);
// Data bits, parity and stop bits: "8-N-1"; an unknown part stays "-".
std::string LineFormatText(const DirectoryEntry& entry);
// "TELETYPE", "ANSI    ", "AVATAR  ", "VT52    ".
std::string TerminalText(uint8_t terminal);
std::string YesNoText(uint8_t flag);

// Names and hot keys of the transfer protocols, by an entry's protocol letter ('A' = slot 1).
class ProtocolLookup {
 public:
  virtual ~ProtocolLookup() = default;
  // Empty when the letter names no protocol.
  virtual std::string NameOf(char letter) const = 0;
  // A blank when the letter names no protocol.
  virtual char HotKeyOf(char letter) const = 0;
};

// The six built-in protocols, for as long as no protocol table is loaded.
class BuiltInProtocols : public ProtocolLookup {
 public:
  std::string NameOf(char letter) const override;
  char HotKeyOf(char letter) const override;
};

}  // namespace korvelt
