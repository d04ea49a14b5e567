#pragma once
// What the fuzz targets share: the check that turns a broken promise into a
// crash the fuzzer reports with its input, and one machine for a whole run
// for targets that need no more than its services (pool, handles, tables).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "driver/lib/DriverGlobals.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"

namespace qx::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

// The fuzzer's bytes read in order; past the end every read gives zeros.
struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t offset = 0;
  uint8_t byte() { return offset < size ? data[offset++] : 0; }
  uint16_t word() {
    const uint8_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  // Up to count bytes, fewer when the input ends first.
  std::vector<uint8_t> take(size_t count) {
    std::vector<uint8_t> bytes;
    while (count-- > 0 && offset < size) bytes.push_back(data[offset++]);
    return bytes;
  }
};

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

// Forgets what the shared machine's timeline recorded (variable writes,
// status codes): called at the end of an input, so that the run does not
// grow with every input and the leak check meets only real leaks.
inline void forgetTimeline() { sharedFirmware().machine().timeline() = host::Timeline{}; }

}  // namespace qx::fuzz
