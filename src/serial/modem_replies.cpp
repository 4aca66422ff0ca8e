// What the dialler and the session read in a modem's replies: the busy list, the connect
// speed rule and the connect line; and the number as dialled and shown.
#include "serial/modem_replies.h"

#include <algorithm>

#include "platform/text.h"

namespace korvelt {

namespace {

constexpr size_t kBusySlotLength = 15;
constexpr uint16_t kConnectSpeeds[11] = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 19200, 38400, 57600};

}  // namespace

bool ContainsModemString(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

BusyList BuildBusyList(std::string_view busyStrings) {
  BusyList list;
  size_t filled = 0;
  std::string_view rest = busyStrings;
  auto store = [&](std::string_view text) { list[filled++] = Trimmed(text, " ").substr(0, kBusySlotLength); };
  while (rest.find(',') != std::string_view::npos && rest.size() > 1 && filled < list.size()) {
    size_t comma = rest.find(',');
    store(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  // Responses beyond the eighth are dropped.
  if (filled < list.size()) store(rest);
  return list;
}

bool IsBusyResponse(const BusyList& busy, std::string_view line) {
  return std::any_of(busy.begin(), busy.end(),
                     [&](const std::string& slot) { return ContainsModemString(line, slot); });
}

uint16_t ConnectStringSpeed(int index) { return kConnectSpeeds[index]; }

uint16_t DeduceConnectSpeed(std::string_view connectLine, const ConnectStrings& connectStrings) {
  uint16_t speed = 300;
  for (int i = 1; i < 11; ++i)
    if (ContainsModemString(connectLine, connectStrings[static_cast<size_t>(i)])) speed = kConnectSpeeds[i];
  return speed;
}

std::string CutConnectLine(std::string_view line) {
  size_t start = line.find("CONNECT");
  if (start == std::string_view::npos) return {};
  std::string_view cut = line.substr(start);
  return std::string(cut.substr(0, cut.find('\r')));
}

std::string MercuryDisplayText(std::string_view text, std::string_view mercuryPrefix) {
  std::string shown(text);
  size_t at = mercuryPrefix.empty() ? std::string::npos : shown.find(mercuryPrefix);
  if (at == std::string::npos) return shown;
  shown.erase(at, mercuryPrefix.size());
  return shown + " (USING MERCURY)";
}

std::string NumberToDial(std::string_view storedNumber, std::string_view mercuryPrefix) {
  std::string number;
  for (char c : storedNumber)
    if (c != '\0') number += c;
  if (!number.empty() && UpperAscii(number[0]) == 'M') number = std::string(mercuryPrefix) + number.substr(1);
  return number;
}

}  // namespace korvelt
