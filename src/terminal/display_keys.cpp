// The bytes each emulation sends for the cursor and editing keys.
#include "terminal/display_keys.h"

#include "platform/key_codes.h"

namespace korvelt {

namespace {

std::string_view AnsiKey(int key) {
  switch (key) {
    case keys::kUp: return "\x1b[A";
    case keys::kDown: return "\x1b[B";
    case keys::kRight: return "\x1b[C";
    case keys::kLeft: return "\x1b[D";
    case keys::kHome: return "\x1b[H";
    case keys::kEnd: return "\x1b[K";
    case keys::kCtrlPgUp: return "\x1b[M";
    case keys::kCtrlPgDn: return "\x1b[H\x1b[2J";
    case keys::kDelete: return "\x7f";
    default: return {};
  }
}

std::string_view Vt52Key(int key) {
  switch (key) {
    case keys::kUp:
      return "\x1b"
             "A";
    case keys::kDown:
      return "\x1b"
             "B";
    case keys::kRight:
      return "\x1b"
             "C";
    case keys::kLeft:
      return "\x1b"
             "D";
    case keys::kHome:
      return "\x1b"
             "H";
    case keys::kEnd:
      return "\x1b"
             "K";
    case keys::kCtrlEnd:
      return "\x1b"
             "J";
    case keys::kCtrlPgUp: return "\x1b[M";
    case keys::kCtrlPgDn:
      return "\x1b"
             "H"
             "\x1b"
             "J";
    default: return {};
  }
}

}  // namespace

std::string_view KeySequenceFor(Emulation emulation, int key) {
  switch (emulation) {
    case Emulation::kAnsi:
    case Emulation::kAvatar: return AnsiKey(key);
    case Emulation::kVt52: return Vt52Key(key);
    case Emulation::kTeletype: break;
  }
  return {};
}

}  // namespace korvelt
