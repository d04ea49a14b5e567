/*
 * Builds the platform's services for one power-on and installs them in a fixed order. Each object
 * goes to Firmware::keep first and is then used through the reference that returns, so a later
 * step can still work on an earlier object: the PCH window takes both the hardware's MMIO map and
 * the HOB list. The settings come from the machine, with a TPM instance added when it has a TPM
 * and names no instance itself.
 */
#include "host/platform/PlatformServices.h"

#include <algorithm>

#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/platform/HardwareAccessService.h"
#include "host/platform/HobList.h"
#include "host/platform/PchConfigWindow.h"
#include "host/platform/PlatformSettings.h"
#include "host/platform/RandomNumberGenerator.h"
#include "host/platform/SmbiosService.h"
#include "host/platform/StatusCodeRecorder.h"
#include "host/tpm/TpmDevice.h"

namespace qx::host {

namespace {

// The TPM instance the platform's TPM drivers run, unless the description
// names one: that of the machine's TPM chip.
std::vector<MachineSetting> settingsWithTpmInstance(Machine& machine) {
  std::vector<MachineSetting> settings = machine.settings();
  const KnownSetting* instance = findKnownSetting("TpmInstanceGuid");
  // Compared by token space and token rather than by name, because PlatformSettings looks a
  // setting up by that pair.
  bool given = std::any_of(settings.begin(), settings.end(), [&](const MachineSetting& setting) {
    return setting.tokenSpace == instance->tokenSpace && setting.token == instance->token;
  });
  if (machine.tpm() && !given) {
    static constexpr EFI_GUID kTpm12Instance = {
        0x8B01E5B6, 0x4F19, 0x46E8, {0xAB, 0x93, 0x1C, 0x53, 0x67, 0x1B, 0x90, 0xCC}};
    static constexpr EFI_GUID kTpm20DtpmInstance = {
        0x286BF25A, 0xC2C3, 0x408C, {0xB3, 0xB4, 0x25, 0xE6, 0x75, 0x8B, 0x73, 0x17}};
    const EFI_GUID& guid = machine.tpm()->version() == tpm::TpmVersion::Tpm12 ? kTpm12Instance : kTpm20DtpmInstance;
    // The GUID travels as its 16 raw bytes in the buffer, and the number stays 0.
    MachineSetting setting{std::string(instance->name), instance->tokenSpace, instance->token, instance->width, 0, {}};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
    setting.buffer.assign(bytes, bytes + sizeof guid);
    settings.push_back(std::move(setting));
  }
  return settings;
}

}  // namespace

void installPlatformServices(Firmware& firmware, Machine& machine) {
  firmware.keep(std::make_unique<StatusCodeRecorder>(firmware)).install();
  firmware.keep(std::make_unique<PlatformSettings>(firmware, settingsWithTpmInstance(machine))).install();
  auto& hardware = firmware.keep(std::make_unique<HardwareAccessService>(firmware, machine.cmos()));
  hardware.mmio().mapTpm(machine.description().hardware.tpm);
  hardware.install();
  auto& hobs = firmware.keep(std::make_unique<HobList>(firmware));
  hobs.addMemoryTypeInformation(machine.store());
  installPchConfigWindow(firmware, hardware.mmio(), hobs,
                         PchSettings::fromDescription(DescriptionNode(machine.json())));
  // Last of the HOB steps: the memory type information and the PCH window are both given the list
  // before it is published.
  hobs.publish();
  installSmbios(firmware, DescriptionNode(machine.json()));
  installRandomNumberGenerator(firmware, machine.description().hardware.rngSeed);
}

}  // namespace qx::host
