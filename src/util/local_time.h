#pragma once
#include <chrono>
#include <string>

namespace kestrava {

// How the user's locale writes a date and a time of day (strftime formats), e.g. "%d.%m.%Y"
// and "%H:%M:%S" for German settings.
struct DateTimeFormat {
  std::string shortDate;
  std::string longTime;
  static DateTimeFormat FromLocale();  // LC_TIME of the environment
};

// Local time of day, e.g. "14:03:07".
std::string FormatTimeOfDay(std::chrono::system_clock::time_point t, const DateTimeFormat& f);

// Short date, blank, long time; at exactly 00:00:00 the date alone.
std::string FormatDateTime(std::chrono::system_clock::time_point t, const DateTimeFormat& f);

}  // namespace kestrava
