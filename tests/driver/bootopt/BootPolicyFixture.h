#pragma once
// A small machine for the boot-order policy tests: the maker's two boot
// lists and class switches (tests/support/MakerBootLists.h), and stored boot
// options.

#include <cstdint>
#include <vector>

#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"
#include "tests/support/MakerBootLists.h"

namespace qx::test {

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
    for (const MakerBootVariable& list : makerBootLists(uefi, legacy, switches)) {
      setVariable(list.name, PlatformSettingsVariableGuid, list.data);
    }
  }

  void storeOption(uint16_t number, const Bytes& path, const Bytes& optionalData = {},
                   std::optional<uint32_t> groupFlags = std::nullopt, uint32_t attributes = 1,
                   std::u16string_view description = u"Option") {
    setVariable(bootOptionName(number), gEfiGlobalVariableGuid,
                loadOptionBytes(attributes, description, path, optionalData, groupFlags));
  }
};

}  // namespace qx::test
