/*
 * Firmware code holds only a pointer to a protocol structure, so the command entry points here
 * walk back from that pointer to the TcgProtocols object that embeds it and work on its TpmDevice.
 * Both of them meet in passThrough(), which copies the response into the caller's block. The
 * constructor fills both function tables whichever version the TPM has, and install() then
 * publishes at most one of them. The published pointer leads into the object itself, so the object
 * must stay alive and in place as long as the protocol can be called.
 */
#include "host/tpm/TcgProtocols.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/core/Firmware.h"
#include "host/tpm/TpmDevice.h"

namespace qx::host::tpm {

namespace {

constexpr UINT16 kMaxBlockSize = 4096;

// Each output is optional: a null pointer is skipped and the call still succeeds. Both log
// addresses come back as 0, in step with the logging members, which are not supported.
EFI_STATUS EFIAPI tcgStatusCheck(EFI_TCG_PROTOCOL* This, TCG_EFI_BOOT_SERVICE_CAPABILITY* capability,
                                 UINT32* featureFlags, EFI_PHYSICAL_ADDRESS* eventLog,
                                 EFI_PHYSICAL_ADDRESS* lastEntry) {
  Firmware::current();
  TcgProtocols& tcg = TcgProtocols::from(This);
  if (capability) {
    *capability = {};
    capability->Size = sizeof(*capability);
    capability->StructureVersion = {1, 2, 0, 0};
    capability->ProtocolSpecVersion = {1, 2, 0, 0};
    capability->HashAlgorithmBitmap = 1;  // SHA-1
    capability->TPMPresentFlag = TRUE;
    try {
      // permanentFlags() sends a command to the TPM and throws when the answer is missing or an
      // error. The exception must not cross into the EFI caller, so a TPM that cannot be asked
      // counts as deactivated.
      capability->TPMDeactivatedFlag = tcg.device().permanentFlags().deactivated ? TRUE : FALSE;
    } catch (const std::runtime_error&) {
      capability->TPMDeactivatedFlag = TRUE;
    }
  }
  if (featureFlags) *featureFlags = 0;
  if (eventLog) *eventLog = 0;
  if (lastEntry) *lastEntry = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI tcgHashAll(EFI_TCG_PROTOCOL*, UINT8*, UINT64, UINT32, UINT64*, UINT8**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI tcgLogEvent(EFI_TCG_PROTOCOL*, VOID*, UINT32*, UINT32) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI tcgHashLogExtendEvent(EFI_TCG_PROTOCOL*, EFI_PHYSICAL_ADDRESS, UINT64, UINT32, VOID*, UINT32*,
                                        EFI_PHYSICAL_ADDRESS*) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI tcgPassThroughToTpm(EFI_TCG_PROTOCOL* This, UINT32 inputSize, UINT8* input, UINT32 outputSize,
                                      UINT8* output) {
  Firmware::current();
  return TcgProtocols::from(This).passThrough(inputSize, input, outputSize, output);
}

EFI_STATUS EFIAPI tcg2GetCapability(EFI_TCG2_PROTOCOL* This, EFI_TCG2_BOOT_SERVICE_CAPABILITY* capability) {
  Firmware::current();
  if (!This || !capability) return EFI_INVALID_PARAMETER;
  // A caller with an older, shorter structure gets the part it knows.
  const size_t size = std::min<size_t>(capability->Size, sizeof(*capability));
  // The answer is built whole and then cut to `size` bytes, so nothing past the end of the
  // caller's structure is written. Its Size field tells how much was filled: a caller that passes
  // 12 gets the first 12 bytes and a Size of 12.
  EFI_TCG2_BOOT_SERVICE_CAPABILITY answer{};
  answer.Size = static_cast<UINT8>(size);
  answer.StructureVersion = {1, 1};
  answer.ProtocolVersion = {1, 1};
  answer.HashAlgorithmBitmap = EFI_TCG2_BOOT_HASH_ALG_SHA1 | EFI_TCG2_BOOT_HASH_ALG_SHA256;
  answer.SupportedEventLogs = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2;
  answer.TPMPresentFlag = TRUE;
  answer.MaxCommandSize = kMaxBlockSize;
  answer.MaxResponseSize = kMaxBlockSize;
  // Two banks match the two bits of HashAlgorithmBitmap; SHA-256 alone is reported active.
  answer.NumberOfPCRBanks = 2;
  answer.ActivePcrBanks = EFI_TCG2_BOOT_HASH_ALG_SHA256;
  std::memcpy(capability, &answer, size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI tcg2GetEventLog(EFI_TCG2_PROTOCOL*, UINT32, EFI_PHYSICAL_ADDRESS*, EFI_PHYSICAL_ADDRESS*, BOOLEAN*) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI tcg2HashLogExtendEvent(EFI_TCG2_PROTOCOL*, UINT64, EFI_PHYSICAL_ADDRESS, UINT64, VOID*) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI tcg2SubmitCommand(EFI_TCG2_PROTOCOL* This, UINT32 inputSize, UINT8* input, UINT32 outputSize,
                                    UINT8* output) {
  Firmware::current();
  return TcgProtocols::from(This).passThrough(inputSize, input, outputSize, output);
}
EFI_STATUS EFIAPI tcg2GetActivePcrBanks(EFI_TCG2_PROTOCOL*, UINT32*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI tcg2SetActivePcrBanks(EFI_TCG2_PROTOCOL*, UINT32) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI tcg2GetResultOfSetActivePcrBanks(EFI_TCG2_PROTOCOL*, UINT32*, UINT32*) { return EFI_UNSUPPORTED; }

}  // namespace

// The tables are filled by position, so the functions must stand in the order of the EFI
// structures' members.
TcgProtocols::TcgProtocols(Firmware& firmware, TpmDevice& device)
    : firmware_(firmware),
      device_(device),
      tcg_{{tcgStatusCheck, tcgHashAll, tcgLogEvent, tcgPassThroughToTpm, tcgHashLogExtendEvent}, this},
      tcg2_{{tcg2GetCapability, tcg2GetEventLog, tcg2HashLogExtendEvent, tcg2SubmitCommand, tcg2GetActivePcrBanks,
             tcg2SetActivePcrBanks, tcg2GetResultOfSetActivePcrBanks},
            this} {}

// The switched-off test is for a TPM 2.0 alone; a TPM 1.2 keeps its protocol and reports being
// deactivated through StatusCheck. When nothing is installed, status stays EFI_SUCCESS and nothing
// is thrown.
void TcgProtocols::install() {
  EFI_STATUS status = EFI_SUCCESS;
  if (device_.version() == TpmVersion::Tpm12) {
    status = firmware_.handles().installProtocol(&handle_, gEfiTcgProtocolGuid, &tcg_.protocol);
  } else if (!device_.switchedOff()) {
    status = firmware_.handles().installProtocol(&handle_, gEfiTcg2ProtocolGuid, &tcg2_.protocol);
  }
  if (EFI_ERROR(status)) throw std::runtime_error("cannot install the TCG protocol");
}

EFI_STATUS TcgProtocols::passThrough(UINT32 inputSize, const UINT8* input, UINT32 outputSize, UINT8* output) {
  if (!input || !output || inputSize == 0 || outputSize == 0) return EFI_INVALID_PARAMETER;
  // The command runs before the sizes are compared, so it has taken effect even when the result is
  // EFI_BUFFER_TOO_SMALL, and sending it again runs it again. With a 30-byte response and a
  // 10-byte block, the caller gets the 10 header bytes.
  std::vector<uint8_t> response = device_.execute(std::span<const uint8_t>(input, inputSize), "firmware");
  if (response.empty()) return EFI_DEVICE_ERROR;
  std::memcpy(output, response.data(), std::min<size_t>(response.size(), outputSize));
  return response.size() > outputSize ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

// Subtracting the member's offset gives the enclosing Tcg, whose owner was set by the constructor.
// This holds only for a pointer to the embedded structure itself; a copy of the protocol has no
// owner behind it.
TcgProtocols& TcgProtocols::from(const EFI_TCG_PROTOCOL* protocol) {
  return *reinterpret_cast<const Tcg*>(reinterpret_cast<const char*>(protocol) - offsetof(Tcg, protocol))->owner;
}

TcgProtocols& TcgProtocols::from(const EFI_TCG2_PROTOCOL* protocol) {
  return *reinterpret_cast<const Tcg2*>(reinterpret_cast<const char*>(protocol) - offsetof(Tcg2, protocol))->owner;
}

}  // namespace qx::host::tpm
