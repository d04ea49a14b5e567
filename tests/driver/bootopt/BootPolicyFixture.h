#pragma once
// A small machine for the boot-order policy tests: the maker's two boot
// lists and class switches written as numbers, and stored boot options.

#include <cstdint>
#include <vector>

#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace qx::test {

// A list's bytes: numbers in slot order, positions 1..Count, every entry
// enabled unless `disabled` names it.
inline Bytes bootOrderList(const std::vector<uint16_t>& numbers, bool listEnabled = true,
                           const std::vector<uint16_t>& disabled = {}) {
  Bytes list(BootOrderListSize, 0);
  list[BootOrderListCountOffset] = static_cast<uint8_t>(numbers.size());
  for (size_t i = 0; i < numbers.size(); i++) {
    list[BootOrderListPositionsOffset + i] = static_cast<uint8_t>(i + 1);
    list[BootOrderListNumbersOffset + 2 * i] = static_cast<uint8_t>(numbers[i]);
    list[BootOrderListNumbersOffset + 2 * i + 1] = static_cast<uint8_t>(numbers[i] >> 8);
    bool off = false;
    for (uint16_t number : disabled) off = off || number == numbers[i];
    list[BootOrderListEntryEnabledOffset + i] = off ? 0 : 1;
  }
  list[BootOrderListEnabledOffset] = listEnabled ? 1 : 0;
  return list;
}

// QX_BootOptions with the removable (byte 4) and USB (byte 5) switches.
inline Bytes bootOptionsSwitches(bool removable, bool usb) {
  return Bytes{1, 0, 0, 0, static_cast<uint8_t>(removable), static_cast<uint8_t>(usb), 0, 0};
}

// A BBS (legacy) boot path of DeviceType `type`.
inline Bytes bbsPath(uint16_t type) {
  return join(
      {node(BBS_DEVICE_PATH, BBS_BBS_DP, {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0, 0}),
       endOfPath()});
}

// The device code every BBS option carries as its optional data.
inline Bytes deviceCode(uint16_t code) { return Bytes{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)}; }

class BootPolicyFixture : public DriverFixture {
 protected:
  // The policy's boot-wide state starts empty and never outlives the machine.
  BootPolicyFixture() { forgetBootState(); }
  ~BootPolicyFixture() override { forgetBootState(); }
  static void forgetBootState() {
    ClearBootOrderSettings();
    ClearPlatformHooksLookup();
  }

  void setLists(const Bytes& uefi, const Bytes& legacy, const Bytes& switches = bootOptionsSwitches(true, true)) {
    setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, uefi);
    setVariable(u"QX_LegacyBootOrder", PlatformSettingsVariableGuid, legacy);
    setVariable(u"QX_BootOptions", PlatformSettingsVariableGuid, switches);
  }

  void storeOption(uint16_t number, const Bytes& path, const Bytes& optionalData = {},
                   std::optional<uint32_t> groupFlags = std::nullopt, uint32_t attributes = 1,
                   std::u16string_view description = u"Option") {
    setVariable(bootOptionName(number), gEfiGlobalVariableGuid,
                loadOptionBytes(attributes, description, path, optionalData, groupFlags));
  }
};

}  // namespace qx::test
