/*
 * Powers on the machine's TPM, if it has one, and then makes it visible to the firmware. The
 * stored maker's options feed the power-on, and the state that results decides the enabled byte.
 * The power-on has to come first, since the later steps query the running engine or hand the same
 * device on.
 */
#include "host/tpm/TpmInstaller.h"

#include <qx/TpmSmm.h>

#include <stdexcept>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/smm/SmmServices.h"
#include "host/tpm/TcgProtocols.h"
#include "host/tpm/TpmDevice.h"
#include "host/tpm/TpmSmmHandler.h"
#include "host/variables/VariableService.h"

namespace qx::host {

namespace {

// The maker's TPM setting bytes ("TpmOptions" of its settings namespace).
constexpr EFI_GUID kPlatformSettingsVariableGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

constexpr size_t kSecurityMemFlagsSize = 11;
// Boot-service access (0x2) plus runtime access (0x4); the non-volatile bit (0x1) is absent, so
// the value is made anew for each boot.
constexpr uint32_t kBootServiceRuntime = 0x6;

}  // namespace

void installTpm(Firmware& firmware, Machine& machine) {
  tpm::TpmDevice* device = machine.tpm();
  if (!device) return;
  std::optional<std::vector<uint8_t>> tpmOptions;
  if (const StoredVariable* options = machine.store().find(u"TpmOptions", kPlatformSettingsVariableGuid)) {
    tpmOptions = options->data;
  }
  device->powerOn(machine.timeline(), tpmOptions);
  // The platform's TPM driver publishes for the boot whether the TPM is
  // enabled (byte 1 of the maker's 11-byte SecurityMemFlags).
  std::vector<uint8_t> memFlags(kSecurityMemFlagsSize, 0);
  // A TPM 1.2 has to be asked; when it gives no answer, byte 1 keeps its initial 0.
  if (device->version() == tpm::TpmVersion::Tpm12) {
    try {
      memFlags[1] = device->permanentFlags().disabled ? 0 : 1;
    } catch (const std::runtime_error&) {
    }
  } else {
    memFlags[1] = device->switchedOff() ? 0 : 1;
  }
  firmware.variables().set(u"SecurityMemFlags", kPlatformSettingsVariableGuid, kBootServiceRuntime, memFlags);
  firmware.keep(std::make_unique<tpm::TcgProtocols>(firmware, *device)).install();
  if (device->version() == tpm::TpmVersion::Tpm20) {
    // Without SMM services the handler is left out.
    if (auto* smm = firmware.kept<smm::SmmServices>()) {
      smm->registerHandler(gTpmSmmHandlerGuid, "tpm", tpm::tpmSmmHandler(*device));
    }
  }
}

}  // namespace qx::host
