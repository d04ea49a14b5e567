#pragma once
// EFI_TIME values and seconds since 1970-01-01 00:00:00 (the time zone of an
// EFI_TIME is kept apart: these convert its local fields only).

#include <cstdint>

#include <uefi/Base.h>

namespace qx::host {

// True when every field is in the range UEFI SetTime accepts: year
// 1900-9999, a day that exists in its month, hour, minute, second,
// nanosecond below 10^9, time zone within +-1440 minutes or unspecified.
bool isValidEfiTime(const EFI_TIME& time);

// Seconds of the date and time fields; the caller checks validity first.
int64_t toEpochSeconds(const EFI_TIME& time);

// The date and time fields for a second count (nanoseconds, time zone and
// daylight zero).
EFI_TIME fromEpochSeconds(int64_t seconds);

}  // namespace qx::host
