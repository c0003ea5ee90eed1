/*
 * Formats time points in local time with strftime patterns taken from the environment's LC_TIME.
 * It falls back to the C locale's patterns when the locale cannot be loaded or gives an empty
 * pattern.
 */
#include "util/local_time.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>

namespace kestrava {

DateTimeFormat DateTimeFormat::FromLocale() {
  DateTimeFormat format{"%m/%d/%y", "%H:%M:%S"};  // the C locale's forms
  // A private locale object: the process-wide locale stays as it is.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return format;
  if (const char* date = nl_langinfo_l(D_FMT, loc); date != nullptr && *date != '\0') format.shortDate = date;
  if (const char* time = nl_langinfo_l(T_FMT, loc); time != nullptr && *time != '\0') format.longTime = time;
  freelocale(loc);
  return format;
}

namespace {

std::tm LocalParts(std::chrono::system_clock::time_point t) {
  // Flooring to whole seconds drops the fraction toward the earlier time, also before 1970.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm parts{};
  // localtime_r fills the caller's struct instead of a shared static one, so concurrent calls do
  // not overwrite each other.
  localtime_r(&seconds, &parts);
  return parts;
}

std::string Format(const std::tm& parts, const std::string& format) {
  if (format.empty()) return {};
  char buffer[256];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &parts);
  // strftime returns 0 when the result does not fit in 256 bytes, which yields an empty string.
  return std::string(buffer, length);
}

}  // namespace

std::string FormatTimeOfDay(std::chrono::system_clock::time_point t, const DateTimeFormat& f) {
  return Format(LocalParts(t), f.longTime);
}

std::string FormatDateTime(std::chrono::system_clock::time_point t, const DateTimeFormat& f) {
  const std::tm parts = LocalParts(t);
  const std::string date = Format(parts, f.shortDate);
  // The parts come from the floored time, so half a second after midnight also counts as midnight.
  if (parts.tm_hour == 0 && parts.tm_min == 0 && parts.tm_sec == 0) return date;
  return date + " " + Format(parts, f.longTime);
}

}  // namespace kestrava
