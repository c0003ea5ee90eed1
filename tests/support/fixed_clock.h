#pragma once
#include <chrono>
#include <ctime>

#include "util/clock.h"

namespace kestrava::test {

// A moment given in the local time zone.
inline std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// A clock that stands still, by default at 25.05.2003 14:03:07 local time; tests may move it.
class FixedClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return now; }
  std::chrono::system_clock::time_point now = LocalTime(2003, 5, 25, 14, 3, 7);
};

}  // namespace kestrava::test
