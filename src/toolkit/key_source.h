// The one interface through which every widget and screen reads keys.
#pragma once

#include "platform/platform.h"

namespace korvelt {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits (in WaitForEvent) until a key is there and returns its code.
  virtual int ReadKey() = 0;
  virtual bool KeyAvailable() = 0;
  // Discards keys typed on the keyboard so far.
  virtual void FlushKeyboard() = 0;
  // A widget that read a macro key code hands it here so that the macro's text arrives
  // as typed keys. Returns true when the key was taken as a macro.
  virtual bool PlayMacroKey(int key) { return false; }
};

// Reads the keyboard alone: for the few places that must not see macros, and for tests.
class DirectKeySource : public KeySource {
 public:
  explicit DirectKeySource(Platform& platform) : platform_(platform) {}
  int ReadKey() override;
  bool KeyAvailable() override { return platform_.Keys().KeyAvailable(); }
  void FlushKeyboard() override { platform_.Keys().Flush(); }

 private:
  Platform& platform_;
};

}  // namespace korvelt
