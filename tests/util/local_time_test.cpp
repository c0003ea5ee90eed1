/*
 * Tests date and time formatting against a fixed German format and against formats read from
 * LC_TIME. The tests also check that reading the locale leaves the process locale as it was.
 */
#include "util/local_time.h"

#include <gtest/gtest.h>
#include <locale.h>

#include "support/fixed_clock.h"
#include "support/scoped_env.h"

namespace kestrava {
namespace {

using test::LocalTime;
using test::ScopedEnv;

// The date pattern comes first, then the time pattern, matching the shortDate and longTime fields
// used below.
const DateTimeFormat kGerman{"%d.%m.%Y", "%H:%M:%S"};

TEST(FormatDateTime, GermanFormShortDateBlankLongTime) {
  EXPECT_EQ(FormatDateTime(LocalTime(2003, 5, 25, 14, 3, 7), kGerman), "25.05.2003 14:03:07");
  EXPECT_EQ(FormatTimeOfDay(LocalTime(2003, 5, 25, 14, 3, 7), kGerman), "14:03:07");
}

TEST(FormatDateTime, ExactMidnightWritesTheDateAlone) {
  EXPECT_EQ(FormatDateTime(LocalTime(2003, 5, 25, 0, 0, 0), kGerman), "25.05.2003");
  EXPECT_EQ(FormatDateTime(LocalTime(2003, 5, 25, 0, 0, 1), kGerman), "25.05.2003 00:00:01");
  EXPECT_EQ(FormatDateTime(LocalTime(2003, 5, 24, 23, 59, 59), kGerman), "24.05.2003 23:59:59");
  // Fractions of a second do not move midnight.
  EXPECT_EQ(FormatDateTime(LocalTime(2003, 5, 25, 0, 0, 0) + std::chrono::milliseconds(999), kGerman), "25.05.2003");
}

TEST(DateTimeFormat, FollowsLcTimeWithoutChangingTheProcessLocale) {
  // The name is copied into a std::string because a later setlocale call may overwrite the buffer
  // it returns.
  const std::string before = setlocale(LC_TIME, nullptr);
  {
    ScopedEnv all("LC_ALL", "C");
    const DateTimeFormat c = DateTimeFormat::FromLocale();
    EXPECT_EQ(c.shortDate, "%m/%d/%y");
    EXPECT_EQ(c.longTime, "%H:%M:%S");
  }
  // After the C-locale scope has ended, the process's LC_TIME must be unchanged, so FromLocale
  // must not switch the global locale.
  EXPECT_EQ(setlocale(LC_TIME, nullptr), before);

  ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  // This probe only checks whether the environment's locale can be loaded. If it cannot, the
  // German expectations are skipped rather than failed.
  const locale_t probe = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (probe == static_cast<locale_t>(0)) GTEST_SKIP() << "German locale not installed (scripts/setup.sh generates it)";
  freelocale(probe);
  const DateTimeFormat german = DateTimeFormat::FromLocale();
  EXPECT_EQ(german.shortDate, "%d.%m.%Y");
  EXPECT_EQ(german.longTime, "%T");  // glibc spells %H:%M:%S this way
  EXPECT_EQ(FormatDateTime(LocalTime(2003, 5, 25, 14, 3, 7), german), "25.05.2003 14:03:07");
}

}  // namespace
}  // namespace kestrava
