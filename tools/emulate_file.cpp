// emulate_file: prints the screen a file gives through a display emulation, without a line.
#include <strings.h>
#include <cstdio>

#include <cstring>
#include <iostream>
#include <string>

#include "platform/cp437.h"
#include "platform/screen_buffer.h"
#include "terminal/emulation.h"
#include "terminal/sauce.h"
#include "terminal/screen_writer.h"

namespace {

int Usage() {
  std::cerr << "usage: emulate_file teletype|ansi|avatar|vt52 FILE [--utf8] [--attributes] [--rows 24|25]\n"
               "Feeds FILE through the emulation and prints the screen's rows (trailing blanks removed),\n"
               "as CP437 bytes or, with --utf8, as their Unicode glyphs; with --attributes each row is\n"
               "followed by its attribute bytes in hex. The last lines give the cursor and whether\n"
               "iCE colours are on (from ESC [?33h, or the iCE flag of a SAUCE record).\n";
  return 2;
}

std::string Utf8Row(std::string_view row) {
  std::string text;
  for (unsigned char c : row) {
    char32_t glyph = korvelt::Cp437ToUnicode(c);
    if (glyph < 0x80) {
      text += static_cast<char>(glyph);
    } else if (glyph < 0x800) {
      text += static_cast<char>(0xC0 | (glyph >> 6));
      text += static_cast<char>(0x80 | (glyph & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (glyph >> 12));
      text += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (glyph & 0x3F));
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvelt;
  if (argc < 3) return Usage();
  std::optional<Emulation> emulation;
  for (int value = 0; value < kEmulationCount; ++value) {
    std::string name(InfoOf(static_cast<Emulation>(value)).name);
    if (strcasecmp(name.c_str(), argv[1]) == 0) emulation = static_cast<Emulation>(value);
  }
  if (!emulation) return Usage();
  bool attributes = false, utf8 = false;
  int rows = 24;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--attributes") {
      attributes = true;
    } else if (option == "--utf8") {
      utf8 = true;
    } else if (option == "--rows" && i + 1 < argc &&
               (std::string(argv[i + 1]) == "24" || std::string(argv[i + 1]) == "25")) {
      rows = std::stoi(argv[++i]);
    } else {
      return Usage();
    }
  }

  ScreenBuffer screen;
  ScreenDisplay display(screen);
  display.SetWindowRows(rows);
  Emulator emulator(display);
  emulator.SetEmulation(*emulation);
  // Art with a SAUCE record ends at its 1Ah; the record says whether it wants iCE colours.
  std::optional<SauceRecord> sauce = ReadSauce(argv[2]);
  screen.SetIceColours(sauce && sauce->IceColours());
  if (!FeedFile(emulator, argv[2], sauce.has_value())) {
    std::cerr << "emulate_file: cannot read " << argv[2] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    std::string text = screen.TrimmedRowText(row);
    std::cout << (utf8 ? Utf8Row(text) : text) << "\n";
    if (!attributes) continue;
    for (int column = 1; column <= ScreenBuffer::kColumns; ++column) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", screen.At(column, row).attribute);
      std::cout << hex;
    }
    std::cout << "\n";
  }
  std::cout << "cursor " << screen.CursorColumn() << "," << screen.CursorRow() << "\n";
  std::cout << "ice " << (screen.IceColours() ? "on" : "off") << "\n";
  return 0;
}
