// Clock and date texts shared by the error file, the session log and the diagnostic dump.
#pragma once

#include <string>

#include "platform/clock.h"

namespace korvelt {

// "9:05:09 a.m.", "12:00:00 p.m.", " 1:05:09 p.m." (hours 13..23 as a blank and one digit
// for 1..9, as on the 12-hour clock).
std::string ClockText(const DateTime& time);
// "December 20, 1992".
std::string DateText(const DateTime& date);
// "Sunday December 20, 2026".
std::string LongDateText(const DateTime& date);
const char* MonthName(int month);
const char* WeekdayName(int weekday);
// Right-aligns text in a field of width (longer text is kept whole).
std::string RightAligned(const std::string& text, size_t width);

}  // namespace korvelt
