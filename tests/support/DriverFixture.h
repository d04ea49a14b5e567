#pragma once
// A small simulated machine for unit tests of driver code: an in-memory
// variable store, one power-on of the firmware around it with the platform
// services (status codes, settings, hardware access), and the driver's
// globals pointing at that firmware's system table and at an image handle of
// its own. Derive a test fixture
// from it (or use it with TEST_F directly); each test gets a fresh machine.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <uefi/Uefi.h>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"

namespace qx::test {

// Attributes most tests store with: non-volatile, boot-service and runtime access.
inline constexpr uint32_t kNvBsRt = 0x7;

class DriverFixture : public ::testing::Test {
 protected:
  DriverFixture();
  ~DriverFixture() override;

  host::Machine& machine() { return machine_; }
  host::Firmware& firmware() { return *firmware_; }
  // The driver's image handle (gImageHandle), the parent of what it loads.
  EFI_HANDLE imageHandle() const { return imageHandle_; }

  // Stores a variable as the firmware would (recorded on the timeline);
  // fails the test when the store refuses it.
  void setVariable(std::u16string_view name, const EFI_GUID& guid, std::span<const uint8_t> data,
                   uint32_t attributes = kNvBsRt);
  // The same for an array of UINT16 (BootOrder and the like), little-endian.
  void setUint16Variable(std::u16string_view name, const EFI_GUID& guid, std::vector<uint16_t> values,
                         uint32_t attributes = kNvBsRt);
  void deleteVariable(std::u16string_view name, const EFI_GUID& guid);

  // The data of a variable visible in this power-on, or nullopt when absent.
  std::optional<std::vector<uint8_t>> variable(std::u16string_view name, const EFI_GUID& guid);
  // Its attributes, or nullopt when absent.
  std::optional<uint32_t> variableAttributes(std::u16string_view name, const EFI_GUID& guid);
  // The variable read as UINT16 values (a trailing odd byte is dropped);
  // nullopt when absent.
  std::optional<std::vector<uint16_t>> uint16Variable(std::u16string_view name, const EFI_GUID& guid);

  // The nth pool allocation from now (1 = the next) returns out of resources.
  void failNthAllocation(uint64_t nth);
  // The nth non-volatile variable write or delete from now (1 = the next)
  // fails with `status` and changes nothing.
  void failNthVariableWrite(uint64_t nth, EFI_STATUS status = EFI_DEVICE_ERROR);

  // Pool buffers currently allocated; compare before and after to find leaks.
  size_t poolBuffersInUse();

  // Timeline events of this power-on with the given kind, in order.
  std::vector<nlohmann::json> events(std::string_view kind);

 private:
  host::Machine machine_;
  std::optional<host::Firmware> firmware_;
  EFI_HANDLE imageHandle_ = nullptr;
};

// UCS-2 bytes of a string with its NUL, as variables and device paths hold them.
std::vector<uint8_t> ucs2Bytes(std::u16string_view text);

}  // namespace qx::test
