// Time: the monotonic millisecond clock and the local date and time of day.
#pragma once

#include <cstdint>

namespace korvelt {

struct DateTime {
  int year = 1993, month = 1, day = 1;
  int weekday = 5;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0;
  int SecondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t MonotonicMs() const = 0;
  virtual DateTime Now() const = 0;
  int SecondsSinceMidnight() const { return Now().SecondsSinceMidnight(); }
};

// The machine's clock.
class SystemClock : public Clock {
 public:
  int64_t MonotonicMs() const override;
  DateTime Now() const override;
};

// A clock for tests: it stands still until Advance moves it, date and time together.
class FakeClock : public Clock {
 public:
  FakeClock();
  int64_t MonotonicMs() const override { return monotonicMs_; }
  DateTime Now() const override;
  void Advance(int64_t ms);
  // Sets the wall clock; the monotonic clock is not moved.
  void SetDateTime(int year, int month, int day, int hour, int minute, int second);

 private:
  int64_t monotonicMs_ = 1000000;
  int64_t wallMs_ = 0;  // milliseconds since 1970-01-01 00:00:00, taken as local time
};

// Day of the week (0 = Sunday) of a Gregorian date.
int WeekdayOf(int year, int month, int day);

}  // namespace korvelt
