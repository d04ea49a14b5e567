#pragma once
// What the fuzz targets share: the check that turns a broken promise into a
// crash the fuzzer reports with its input, and one machine for a whole run
// for targets that need no more than its services (pool, handles, tables).

#include <cstdlib>
#include <optional>

#include "driver/lib/DriverGlobals.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"

namespace qx::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

// Powered on at the first call, with the driver's globals pointing at it;
// it lives as long as the process.
inline host::Firmware& sharedFirmware() {
  static host::Machine machine{host::MachineDescription{}};
  static std::optional<host::Firmware> firmware;
  if (!firmware) {
    firmware.emplace(machine);
    InitializeDriverGlobals(nullptr, firmware->systemTable());
  }
  return *firmware;
}

}  // namespace qx::fuzz
