/*
 * Checks the conversion between EFI_TIME and seconds since 1970 in both directions, and the range
 * check of each field.
 */
#include "host/common/CalendarTime.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

EFI_TIME makeTime(UINT16 year, UINT8 month, UINT8 day, UINT8 hour = 0, UINT8 minute = 0, UINT8 second = 0) {
  EFI_TIME time{};
  time.Year = year;
  time.Month = month;
  time.Day = day;
  time.Hour = hour;
  time.Minute = minute;
  time.Second = second;
  // A plain 0 would mean UTC; this value states that no zone is given.
  time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return time;
}

TEST(CalendarTimeTest, ConvertsKnownDatesBothWays) {
  struct Case {
    EFI_TIME time;
    int64_t seconds;
  };
  // Times before 1970 are negative: 1900-01-01 lies 25567 days earlier, and 25567 times 86400 is
  // 2208988800. The last case is the latest second of year 9999.
  const Case cases[] = {
      {makeTime(1970, 1, 1), 0},
      {makeTime(2000, 2, 29, 12, 0, 0), 951825600},
      {makeTime(2025, 1, 1), 1735689600},
      {makeTime(1900, 1, 1), -2208988800},
      {makeTime(9999, 12, 31, 23, 59, 59), 253402300799},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toEpochSeconds(c.time), c.seconds) << c.time.Year;
    EFI_TIME back = fromEpochSeconds(c.seconds);
    EXPECT_EQ(back.Year, c.time.Year);
    EXPECT_EQ(back.Month, c.time.Month);
    EXPECT_EQ(back.Day, c.time.Day);
    EXPECT_EQ(back.Hour, c.time.Hour);
    EXPECT_EQ(back.Second, c.time.Second);
  }
}

TEST(CalendarTimeTest, ValidatesEveryField) {
  EXPECT_TRUE(isValidEfiTime(makeTime(2024, 2, 29)));
  // Each entry breaks one rule. 2100 is divisible by 100 but not by 400, so it has no 29 February.
  EFI_TIME bad[] = {makeTime(1899, 12, 31),   makeTime(2023, 2, 29),       makeTime(2100, 2, 29),
                    makeTime(2024, 13, 1),    makeTime(2024, 4, 31),       makeTime(2024, 1, 0),
                    makeTime(2024, 1, 1, 24), makeTime(2024, 1, 1, 0, 60), makeTime(2024, 1, 1, 0, 0, 60)};
  for (const EFI_TIME& time : bad) EXPECT_FALSE(isValidEfiTime(time)) << time.Year << "-" << +time.Month;
  EFI_TIME zone = makeTime(2024, 1, 1);
  zone.TimeZone = 1441;
  EXPECT_FALSE(isValidEfiTime(zone));
  // The zone may lie 1440 minutes, one day, to either side. Setting it back in range also leaves
  // the nanoseconds as the only fault in the last check.
  zone.TimeZone = -1440;
  EXPECT_TRUE(isValidEfiTime(zone));
  zone.Nanosecond = 1000000000;
  EXPECT_FALSE(isValidEfiTime(zone));
}

}  // namespace
}  // namespace qx::host
