// The screen conventions every screen shares: title line, status line, timed message
// boxes, Y/N questions, the one-key box, the warning beep and help pages.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "toolkit/colours.h"
#include "toolkit/key_source.h"

namespace korvelt {

enum class Answer : uint8_t { kYes, kNo, kBack };

inline constexpr std::string_view kProductTitle = "KORVELT version 2.00";

class Ui {
 public:
  Ui(Platform& platform, KeySource& keys, const Colours& colours, std::function<bool()> soundAllowed);

  Platform& GetPlatform() { return platform_; }
  ScreenBuffer& Screen() { return platform_.Screen(); }
  KeySource& Keys() { return *keys_; }
  void SetKeySource(KeySource& keys) { keys_ = &keys; }
  const Colours& GetColours() const { return colours_; }
  bool SoundAllowed() const { return soundAllowed_ ? soundAllowed_() : true; }

  // Clears the screen to white on black and centres the product title on row 1.
  void TitleLine();
  // Row 25: cleared to white on black, then the text centred in bar colours.
  void StatusMessage(std::string_view text);
  void ClearStatusLine();
  void ClearRow(int row);

  // A three-row box on rows 13..15 around the text, centred on column 41. Returns what
  // was under it, for RemoveMessage.
  ScreenBuffer::Saved DrawMessage(int foreground, int background, std::string_view text);
  void RemoveMessage(const ScreenBuffer::Saved& under);
  // Shows the message for the given seconds and removes it; with 0 it stays.
  void ShowTimedMessage(int foreground, int background, std::string_view text, int seconds);
  // Shows the message until a key or the time; returns the key, or 0 when the time ran out.
  int ShowMessageUntilKey(int foreground, int background, std::string_view text, int seconds);

  // Y/N on the status line: Y, ENTER or the left button yes; N or the right button no; ESC back.
  Answer AskYesNo(std::string_view question);
  // The same keys, the question in a box whose top-left corner is (column, row).
  Answer AskYesNoInBox(int column, int row, std::string_view question, uint8_t attribute, int style);
  // A box with a message that returns whatever key is pressed; the screen is restored.
  int OneKeyBox(int column, int row, std::string_view text, uint8_t attribute, int style);

  // 800 Hz for 150 ms, then 600 Hz for 100 ms.
  void WarningBeep();
  // A help page: "#" lines centred in the header colour, "=" lines in the menu colour.
  // Only ESC closes it; the screen under it is restored.
  void ShowHelpPage(std::string_view title, const std::vector<std::string>& lines);
  bool HelpShowing() const { return helpShowing_; }

  void FlushKeyboard() { keys_->FlushKeyboard(); }
  void Pause(int ms) { platform_.Events().Delay(ms); }
  // Reads a key; a macro key is handed to the key source and the next key read instead.
  int ReadKey();

 private:
  Answer ReadYesNo();

  Platform& platform_;
  KeySource* keys_;
  const Colours& colours_;
  std::function<bool()> soundAllowed_;
  bool helpShowing_ = false;
};

}  // namespace korvelt
