// What the dialler and the session read in a modem's replies: the busy list, the connect
// speed rule and the connect line; and the number as dialled and shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvelt {

// The busy responses: 8 slots of up to 15 characters; empty slots never match.
using BusyList = std::array<std::string, 8>;
BusyList BuildBusyList(std::string_view busyStrings);
// Whether a non-empty slot occurs in the line.
bool IsBusyResponse(const BusyList& busy, std::string_view line);

// Connect strings 0..10, as the settings hold them or expanded.
using ConnectStrings = std::array<std::string, 11>;
// 300, then the speed of each of connect strings 1..10 that occurs in the line; the last
// match wins ("CONNECT 12000" holds "CONNECT 1200" and gives 12000).
uint16_t DeduceConnectSpeed(std::string_view connectLine, const ConnectStrings& connectStrings);
// The speed of connect string i (0..10).
uint16_t ConnectStringSpeed(int index);
// The part of a connect line from "CONNECT" up to its first CR; empty without "CONNECT".
std::string CutConnectLine(std::string_view line);

// The text with the Mercury access codes taken out and " (USING MERCURY)" appended.
std::string MercuryDisplayText(std::string_view text, std::string_view mercuryPrefix);
// The number as dialled: the field's NULs removed, a leading M replaced by the prefix.
std::string NumberToDial(std::string_view storedNumber, std::string_view mercuryPrefix);

// Whether a non-empty part occurs in the text (an empty modem string never matches).
bool ContainsModemString(std::string_view text, std::string_view part);

}  // namespace korvelt
