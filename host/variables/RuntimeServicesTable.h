#pragma once
// The EFI_RUNTIME_SERVICES table of one power-on: variable services forwarded
// to the firmware's VariableService, a real-time clock on the virtual clock,
// ResetSystem ending the boot, a monotonic counter; capsules and virtual
// addressing are not supported at boot time.
//
// The thunks find this object from the running firmware's table pointer, so
// Firmware::runtimeServices() must return table() of the object it holds.

#include <cstdint>
#include <string_view>

#include <uefi/RuntimeServices.h>

namespace qx::host {

class RuntimeServicesTable {
 public:
  // 2025-01-01 00:00:00, the wall-clock time (seconds since 1970) at virtual time 0.
  static constexpr int64_t kPowerOnEpochSeconds = 1735689600;

  RuntimeServicesTable();
  RuntimeServicesTable(const RuntimeServicesTable&) = delete;
  RuntimeServicesTable& operator=(const RuntimeServicesTable&) = delete;

  EFI_RUNTIME_SERVICES* table() { return &table_; }

  // GetTime: EFI_INVALID_PARAMETER for a NULL time.
  EFI_STATUS getTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities, uint64_t nowUs) const;
  // SetTime: EFI_INVALID_PARAMETER for a NULL or out-of-range time. Lasts
  // for this power-on.
  EFI_STATUS setTime(const EFI_TIME* time, uint64_t nowUs);
  // GetNextHighMonotonicCount: EFI_INVALID_PARAMETER for NULL.
  EFI_STATUS nextHighMonotonicCount(UINT32* highCount);

  // "cold", "warm", "shutdown", "platform-specific".
  static std::string_view resetTypeName(EFI_RESET_TYPE type);

  static RuntimeServicesTable& of(EFI_RUNTIME_SERVICES* table);

 private:
  EFI_RUNTIME_SERVICES table_;  // first, so that of() can find the object
  int64_t offsetSeconds_ = 0;
  INT16 timeZone_ = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 daylight_ = 0;
  UINT32 highMonotonicCount_ = 0;
};

}  // namespace qx::host
