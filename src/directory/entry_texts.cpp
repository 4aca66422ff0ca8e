// The texts the directory displays, the editor and the printout show for an entry's settings.
#include "directory/entry_texts.h"

namespace korvelt {

namespace {

struct BuiltInProtocol {
  char hotKey;
  const char* name;
};
constexpr BuiltInProtocol kBuiltIn[] = {{'X', "(I) Xmodem/CRC"}, {'K', "(I) Xmodem-1K"}, {'M', "(I) Xmodem-1KG"},
                                        {'Y', "(I) Ymodem"},     {'G', "(I) Ymodem-G"},  {'Z', "(I) Zmodem"}};

const BuiltInProtocol* BuiltInOf(char letter) {
  int slot = letter - 'A' + 1;
  return slot >= 1 && slot <= 6 ? &kBuiltIn[slot - 1] : nullptr;
}

}  // namespace

std::string BaudText(uint16_t baud) { return PaddedOrCut(std::to_string(baud), 5); }

std::string LineFormatText(const DirectoryEntry& entry) {
  std::string text = "-----";
  if (entry.dataBits == 7 || entry.dataBits == 8) text[0] = static_cast<char>('0' + entry.dataBits);
  if (entry.parity >= ' ' && entry.parity < 127) text[2] = entry.parity;
  if (entry.stopBits == 1 || entry.stopBits == 2) text[4] = static_cast<char>('0' + entry.stopBits);
  return text;
}

std::string TerminalText(uint8_t terminal) {
  constexpr const char* kNames[] = {"TELETYPE", "ANSI    ", "AVATAR  ", "VT52    "};
  return terminal < 4 ? kNames[terminal] : "        ";
}

std::string YesNoText(uint8_t flag) { return flag ? "YES" : "NO "; }

std::string BuiltInProtocols::NameOf(char letter) const {
  const BuiltInProtocol* protocol = BuiltInOf(letter);
  return protocol ? protocol->name : "";
}

char BuiltInProtocols::HotKeyOf(char letter) const {
  const BuiltInProtocol* protocol = BuiltInOf(letter);
  return protocol ? protocol->hotKey : ' ';
}

}  // namespace korvelt
