// Physical-presence variables as an operating system or a damaged store
// could leave them, processed at boot on a TPM 1.2 and a TPM 2.0 platform
// without dialog services: the request and flag variables of any size and
// content, the maker's TPM setting bytes, and a TPM that accepts every
// command. The input is read as four variables, each a 1-byte length
// (0: absent) and its bytes: PhysicalPresence, PhysicalPresenceFlags,
// Tcg2PhysicalPresence, Tcg2PhysicalPresenceFlags; then TpmOptions (same
// form). Afterwards every physical-presence variable has its fixed size,
// and nothing may leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <uefi/Protocol/Tcg.h>
#include <uefi/Protocol/Tcg2.h>

#include "driver/lib/DriverGlobals.h"
#include "driver/security/PhysicalPresenceVariables.h"
#include "driver/security/Tpm12PhysicalPresence.h"
#include "driver/security/Tpm2PhysicalPresence.h"
#include "driver/settings/PlatformVariables.h"
#include "fuzz/FuzzSupport.h"
#include "host/core/BootEnd.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/variables/VariableService.h"

namespace {

using qx::fuzz::check;

using Input = qx::fuzz::FuzzInput;

// A TPM 1.2 that accepts everything and reports itself enabled, active,
// unowned, with command presence enabled.
EFI_STATUS EFIAPI AcceptingPassThrough(EFI_TCG_PROTOCOL*, UINT32, UINT8* command, UINT32 outputSize, UINT8* output) {
  uint8_t answer[40] = {0x00, 0xC4, 0, 0, 0, 10, 0, 0, 0, 0};
  const bool getCapability = command[9] == 0x65;
  if (getCapability) {
    answer[5] = 36;
    answer[13] = 22;
    answer[19] = 1;  // readPubek
    answer[24] = 1;  // physicalPresenceCMDEnable
  }
  for (UINT32 i = 0; i < outputSize && i < sizeof(answer); ++i) output[i] = answer[i];
  return EFI_SUCCESS;
}

EFI_TCG_PROTOCOL gTcg = {nullptr, nullptr, nullptr, AcceptingPassThrough, nullptr};
EFI_TCG2_PROTOCOL gTcg2 = {};

struct FreshMachine {
  FreshMachine() : machine(qx::host::MachineDescription{}), firmware(machine) {
    InitializeDriverGlobals(nullptr, firmware.systemTable());
    EFI_HANDLE handle = nullptr;
    firmware.handles().installProtocol(&handle, gEfiTcgProtocolGuid, &gTcg);
    firmware.handles().installProtocol(&handle, gEfiTcg2ProtocolGuid, &gTcg2);
  }
  ~FreshMachine() { InitializeDriverGlobals(nullptr, nullptr); }
  qx::host::Machine machine;
  qx::host::Firmware firmware;
};

void store(qx::host::VariableService& variables, const char16_t* name, const EFI_GUID& guid, Input& input) {
  const size_t length = input.byte();
  if (length == 0) return;
  variables.set(name, guid, 0x7, input.take(length));
}

size_t sizeOf(qx::host::VariableService& variables, const char16_t* name, const EFI_GUID& guid) {
  const qx::host::StoredVariable* found = variables.find(name, guid);
  return found ? found->data.size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshMachine fresh;
  qx::host::VariableService& variables = fresh.firmware.variables();
  Input input{data, size};
  store(variables, u"PhysicalPresence", PhysicalPresenceVariableGuid, input);
  store(variables, u"PhysicalPresenceFlags", PhysicalPresenceVariableGuid, input);
  store(variables, u"Tcg2PhysicalPresence", Tcg2PhysicalPresenceVariableGuid, input);
  store(variables, u"Tcg2PhysicalPresenceFlags", Tcg2PhysicalPresenceVariableGuid, input);
  store(variables, u"TpmOptions", PlatformSettingsVariableGuid, input);
  const size_t poolBefore = fresh.firmware.pool().outstanding().size();
  try {
    ProcessTpm12PhysicalPresence();
    ProcessTpm2PhysicalPresence();
  } catch (const qx::host::BootEnd&) {
    // A field upgrade's clearing stage resets the machine at once.
  }
  check(fresh.firmware.pool().outstanding().size() == poolBefore);
  check(sizeOf(variables, u"PhysicalPresence", PhysicalPresenceVariableGuid) == PhysicalPresenceSize);
  check(sizeOf(variables, u"PhysicalPresenceFlags", PhysicalPresenceVariableGuid) == PhysicalPresenceFlagsSize);
  check(sizeOf(variables, u"Tcg2PhysicalPresence", Tcg2PhysicalPresenceVariableGuid) == Tcg2PhysicalPresenceSize);
  check(sizeOf(variables, u"Tcg2PhysicalPresenceFlags", Tcg2PhysicalPresenceVariableGuid) ==
        Tcg2PhysicalPresenceFlagsSize);
  return 0;
}
