// Clock and date texts shared by the error file, the session log and the diagnostic dump.
#include "core/time_text.h"

#include <cstdio>

namespace korvelt {

const char* MonthName(int month) {
  static const char* const kNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
  return (month >= 1 && month <= 12) ? kNames[month - 1] : "";
}

const char* WeekdayName(int weekday) {
  static const char* const kNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return (weekday >= 0 && weekday <= 6) ? kNames[weekday] : "";
}

std::string ClockText(const DateTime& t) {
  char buffer[32];
  if (t.hour < 12) {
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d a.m.", t.hour, t.minute, t.second);
  } else if (t.hour == 12) {
    std::snprintf(buffer, sizeof buffer, "12:%02d:%02d p.m.", t.minute, t.second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%2d:%02d:%02d p.m.", t.hour - 12, t.minute, t.second);
  }
  return buffer;
}

std::string DateText(const DateTime& d) {
  return std::string(MonthName(d.month)) + " " + std::to_string(d.day) + ", " + std::to_string(d.year);
}

std::string LongDateText(const DateTime& d) { return std::string(WeekdayName(d.weekday)) + " " + DateText(d); }

std::string RightAligned(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace korvelt
