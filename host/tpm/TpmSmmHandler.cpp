/*
 * Answers the firmware's TPM requests by turning a function number in the message buffer into TPM
 * 2.0 commands. The outcome goes back twice: as a status in the same record, and as JSON for the
 * caller of the handler.
 */
#include "host/tpm/TpmSmmHandler.h"

#include <qx/TpmSmm.h>

#include "host/common/EfiStatusText.h"
#include "host/common/LittleEndian.h"
#include "host/tpm/TpmCommands.h"
#include "host/tpm/TpmDevice.h"

namespace qx::host::tpm {

namespace {

// EFI_SUCCESS when every command answered TPM_RC_SUCCESS.
EFI_STATUS run(TpmDevice& device, std::initializer_list<std::vector<uint8_t>> commands) {
  for (const std::vector<uint8_t>& command : commands) {
    // The first refusal ends the sequence, and later commands are not sent. A response without a
    // readable header counts as a refusal.
    auto header = readHeader(device.execute(command, "smm"));
    if (!header || header->code != 0) return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace

smm::SmmServices::Handler tpmSmmHandler(TpmDevice& device) {
  // The device is captured by reference and must outlive the handler.
  return [&device](std::span<uint8_t> buffer, smm::SmmServices&) -> nlohmann::json {
    if (buffer.size() < TpmSmmBufferSize) return {{"answered", false}, {"reason", "message too short"}};
    uint8_t* record = &buffer[TpmSmmHeaderSize];
    const uint32_t function = readLe32(record + TpmSmmRecordFunctionOffset);
    EFI_STATUS status = EFI_UNSUPPORTED;
    if (function == TpmSmmFunctionSwitchOff) {
      status =
          run(device, {tpm2HierarchyControl(kTpm2RhOwner, false), tpm2HierarchyControl(kTpm2RhEndorsement, false)});
      // Set only once both hierarchies are disabled.
      if (!EFI_ERROR(status)) device.setSwitchedOff(true);
    } else if (function == TpmSmmFunctionClear) {
      // The order matters: TPM2_Clear is refused while clearing is disabled.
      status = run(device, {tpm2ClearControl(false), tpm2Clear()});
    }
    writeLe64(record + TpmSmmRecordStatusOffset, status);
    return {{"answered", true}, {"function", function}, {"status", statusName(status)}};
  };
}

}  // namespace qx::host::tpm
