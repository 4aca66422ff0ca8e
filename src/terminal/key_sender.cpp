// Keys on their way to the line.
#include "terminal/key_sender.h"

#include "platform/key_codes.h"
#include "terminal/display_keys.h"

namespace korvelt {

namespace {

constexpr uint8_t kLightGreyText = MakeAttribute(kLightGrey, kBlack);
constexpr int kLastByteKey = 0xFF;

}  // namespace

void KeySender::Send(int key) {
  std::string_view translated = KeySequenceFor(emulator_.Current(), key);
  if (!translated.empty()) {
    port_.SendString(translated);
    return;
  }
  if (hotKeys_.InHotKeySet(key) || keys::IsMouseAction(key) || key > kLastByteKey) return;
  SendByte(key);  // an extended key outside the set goes as its key code
}

void KeySender::SendByte(int key) {
  if (key == keys::kBackspace && switches_.destructiveBackspace && !hotKeys_.SendsKeyCodes()) {
    port_.SendString("\b \b");
  } else {
    port_.SendByte(static_cast<uint8_t>(key));
  }
  if (switches_.localEcho) Echo(key);
}

void KeySender::Echo(int key) {
  display_.SetAttribute(kLightGreyText);
  display_.WriteToScreen(static_cast<uint8_t>(key));
  if (key == keys::kEnter && switches_.addLineFeeds) display_.WriteToScreen('\n');
}

}  // namespace korvelt
