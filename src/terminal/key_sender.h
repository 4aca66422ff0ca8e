// Keys on their way to the line: translated by the emulation, Backspace as the switches
// say, and shown too with local echo on.
#pragma once

#include "serial/serial_port.h"
#include "terminal/emulation.h"
#include "terminal/screen_writer.h"
#include "terminal/session_parts.h"

namespace korvelt {

class KeySender {
 public:
  KeySender(SerialPort& port, ScreenDisplay& display, const Emulator& emulator, const SessionSwitches& switches,
            const SessionHotKeys& hotKeys)
      : port_(port), display_(display), emulator_(emulator), switches_(switches), hotKeys_(hotKeys) {}

  // A key read in a session that is not the session's own: cursor and editing keys as the
  // emulation's sequence, other keys outside the hot key set as their byte.
  void Send(int key);
  // Shows a key sent with local echo on (a CR as CR LF with add line feeds on).
  void Echo(int key);

 private:
  void SendByte(int key);

  SerialPort& port_;
  ScreenDisplay& display_;
  const Emulator& emulator_;
  const SessionSwitches& switches_;
  const SessionHotKeys& hotKeys_;
};

}  // namespace korvelt
