#pragma once
// A machine whose description carries dynamic settings, for driver code that
// reads them: the settings protocols serve the machine's own list, so a test
// powers its machine on with the values it needs (powerOn) before anything else.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/lib/DriverGlobals.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/platform/PlatformServices.h"
#include "host/variables/VariableService.h"
#include "tests/support/DevicePathBytes.h"
#include "tests/support/TimelineEvents.h"

namespace qx::test {

class SettingsMachineFixture : public ::testing::Test {
 protected:
  ~SettingsMachineFixture() override { InitializeDriverGlobals(nullptr, nullptr); }

  // A new machine with `settings` and an empty store.
  void powerOn(const std::vector<host::MachineSetting>& settings) {
    InitializeDriverGlobals(nullptr, nullptr);
    firmware_.reset();
    host::MachineDescription description;
    description.settings = settings;
    machine_.emplace(std::move(description));
    firmware_.emplace(*machine_);
    host::installPlatformServices(*firmware_, *machine_);
    InitializeDriverGlobals(nullptr, firmware_->systemTable());
  }

  host::Firmware& firmware() { return *firmware_; }

  void set(std::u16string_view name, const EFI_GUID& guid, const Bytes& data, uint32_t attributes = 0x7) {
    ASSERT_EQ(firmware_->variables().set(name, guid, attributes, data), EFI_SUCCESS);
  }
  void remove(std::u16string_view name, const EFI_GUID& guid) { firmware_->variables().set(name, guid, 0, {}); }
  std::optional<Bytes> variable(std::u16string_view name, const EFI_GUID& guid) {
    const host::StoredVariable* found = firmware_->variables().find(name, guid);
    return found ? std::optional<Bytes>(found->data) : std::nullopt;
  }
  std::optional<uint32_t> attributes(std::u16string_view name, const EFI_GUID& guid) {
    const host::StoredVariable* found = firmware_->variables().find(name, guid);
    return found ? std::optional<uint32_t>(found->attributes) : std::nullopt;
  }
  // Writes of the variable `name` recorded in this power-on.
  size_t writesOf(const std::string& name) {
    size_t count = 0;
    for (const nlohmann::json& fields : lastBootEvents(machine_->timeline(), "variable-write")) {
      count += fields.value("name", "") == name;
    }
    return count;
  }

 private:
  std::optional<host::Machine> machine_;
  std::optional<host::Firmware> firmware_;
};

}  // namespace qx::test
