#pragma once
// The platform driver that owns the PlatformBdsHooks table: it allocates the
// table, fills the two lists the boot-order policy reads (the device-presence
// records of the boot groups and the names of options the platform keeps)
// and installs it. The BDS driver fills the rest of the table at load.

#include <cstdint>
#include <string>
#include <vector>

#include <qx/PlatformBdsHooks.h>

#include "host/policy/PolicyDescription.h"

namespace qx::host {

class Firmware;

class PlatformHooksDriver {
 public:
  PlatformHooksDriver(const std::vector<DevicePresence>& devices, const std::vector<std::u16string>& preserved);
  PlatformHooksDriver(const PlatformHooksDriver&) = delete;
  PlatformHooksDriver& operator=(const PlatformHooksDriver&) = delete;

  // Installs the table on a new handle.
  void install(Firmware& firmware);

  uint8_t* table() { return reinterpret_cast<uint8_t*>(table_.data()); }

 private:
  std::vector<uint64_t> table_;  // PlatformBdsHooksSize bytes, 8-byte aligned
  void* head_[2] = {};           // the list head: forward and back link
  std::vector<PLATFORM_DEVICE_PRESENCE_RECORD> records_;
  std::vector<std::u16string> names_;
  std::vector<CHAR16*> namePointers_;
  PLATFORM_PRESERVED_NAME_LIST nameList_{};
};

}  // namespace qx::host
