/*
 * Sets up a simulated machine with powered-on firmware for each test and points the driver's
 * globals at it. The variable helpers go straight to the firmware's variable service, so a test
 * can prepare state and inspect what driver code left behind. The typed helpers build on the
 * byte-level ones, and the failure helpers arm a later allocation or store write to fail.
 */
#include "tests/support/DriverFixture.h"

#include "driver/lib/DriverGlobals.h"
#include "host/images/ImageService.h"
#include "host/machine/DriverImage.h"
#include "host/platform/PlatformServices.h"
#include "host/variables/VariableService.h"
#include "tests/support/LittleEndianBytes.h"
#include "tests/support/TimelineEvents.h"

namespace qx::test {

// The order follows the dependencies: the firmware is built on the machine, the timeline borrows
// the firmware's clock, and the driver's globals come last because they need both the image handle
// and the system table.
DriverFixture::DriverFixture() : machine_(host::MachineDescription{}) {
  firmware_.emplace(machine_);
  machine_.timeline().setClock(&firmware_->clock());
  host::installPlatformServices(*firmware_, machine_);
  // The driver under test is an image like any other: images it loads name it as their parent.
  imageHandle_ = firmware_->images().registerNativeImage(
      host::driverImageDevicePath(), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) -> EFI_STATUS { return EFI_SUCCESS; });
  InitializeDriverGlobals(imageHandle_, firmware_->systemTable());
}

// The firmware still exists while this body runs. Members are then destroyed in reverse order,
// firmware before machine, so the timeline must let go of the firmware's clock here.
DriverFixture::~DriverFixture() {
  // No driver code may reach a firmware that is gone.
  InitializeDriverGlobals(nullptr, nullptr);
  machine_.timeline().setClock(nullptr);
}

void DriverFixture::setVariable(std::u16string_view name, const EFI_GUID& guid, std::span<const uint8_t> data,
                                uint32_t attributes) {
  // A failed ASSERT returns from this helper only; the calling test is marked failed but carries
  // on.
  ASSERT_EQ(firmware_->variables().set(name, guid, attributes, data), EFI_SUCCESS)
      << "cannot store the test's variable";
}

void DriverFixture::setUint16Variable(std::u16string_view name, const EFI_GUID& guid, std::vector<uint16_t> values,
                                      uint32_t attributes) {
  Bytes bytes;
  for (uint16_t value : values) appendLe16(bytes, value);
  setVariable(name, guid, bytes, attributes);
}

void DriverFixture::deleteVariable(std::u16string_view name, const EFI_GUID& guid) {
  // Empty data with no attributes is the UEFI form of a delete. The status is not checked, so a
  // refused delete does not fail the test.
  firmware_->variables().set(name, guid, 0, {});
}

std::optional<std::vector<uint8_t>> DriverFixture::variable(std::u16string_view name, const EFI_GUID& guid) {
  const host::StoredVariable* found = firmware_->variables().find(name, guid);
  if (found == nullptr) return std::nullopt;
  return found->data;
}

std::optional<uint32_t> DriverFixture::variableAttributes(std::u16string_view name, const EFI_GUID& guid) {
  const host::StoredVariable* found = firmware_->variables().find(name, guid);
  if (found == nullptr) return std::nullopt;
  return found->attributes;
}

std::optional<std::vector<uint16_t>> DriverFixture::uint16Variable(std::u16string_view name, const EFI_GUID& guid) {
  std::optional<std::vector<uint8_t>> bytes = variable(name, guid);
  if (!bytes) return std::nullopt;
  std::vector<uint16_t> values;
  // Comparing i + 1 with the size keeps the empty case from wrapping below zero. Bytes 34 12 56
  // give the single value 0x1234.
  for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
    values.push_back(static_cast<uint16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
  }
  return values;
}

void DriverFixture::failNthAllocation(uint64_t nth) { firmware_->pool().failAllocation(nth); }

void DriverFixture::failNthVariableWrite(uint64_t nth, EFI_STATUS status) { machine_.store().failWrite(nth, status); }

size_t DriverFixture::poolBuffersInUse() { return firmware_->pool().outstanding().size(); }

std::vector<nlohmann::json> DriverFixture::events(std::string_view kind) {
  return lastBootEvents(machine_.timeline(), kind);
}

std::vector<uint8_t> ucs2Bytes(std::u16string_view text) {
  Bytes bytes;
  appendUcs2(bytes, text);
  return bytes;
}

}  // namespace qx::test
