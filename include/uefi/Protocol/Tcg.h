// TCG EFI protocol of a TPM 1.2 platform: status, hashing, the event log and
// the raw command channel to the TPM (PassThroughToTpm).
#pragma once

#include <uefi/Base.h>

// Offers the TPM 1.2 services of the firmware through a function table found by this GUID. A
// caller first checks status to learn whether a TPM is present and active and where the event log
// lies. It can then hash data, append log entries, or have one call hash, log and extend together.
// Raw TPM commands go through the pass-through function, which leaves building the command and
// parsing the response to the caller.
inline constexpr EFI_GUID gEfiTcgProtocolGuid = {0xF541796D, 0xA62E, 0x4954, {0xA7, 0x75, 0x95, 0x84, 0xF6, 0x1B, 0x9C, 0xDD}};

struct EFI_TCG_PROTOCOL;

struct TCG_VERSION {
  UINT8 Major;
  UINT8 Minor;
  UINT8 RevMajor;
  UINT8 RevMinor;
};
static_assert(sizeof(TCG_VERSION) == 4, "TCG_VERSION layout");

#pragma pack(push, 1)
// Has one-byte members throughout, counting those inside TCG_VERSION, so 1 + 4 + 4 + 1 + 1 + 1
// gives the asserted 12 with no gaps.
struct TCG_EFI_BOOT_SERVICE_CAPABILITY {
  UINT8 Size;
  TCG_VERSION StructureVersion;
  TCG_VERSION ProtocolSpecVersion;
  UINT8 HashAlgorithmBitmap;
  BOOLEAN TPMPresentFlag;
  // Check this as well as TPMPresentFlag: a TPM can be present yet deactivated.
  BOOLEAN TPMDeactivatedFlag;
};
#pragma pack(pop)
static_assert(sizeof(TCG_EFI_BOOT_SERVICE_CAPABILITY) == 12, "TCG_EFI_BOOT_SERVICE_CAPABILITY layout");

// EventLogLastEntry is the address where the last entry starts, not the end of the log, so a
// reader must still process the entry found there.
typedef EFI_STATUS(EFIAPI* EFI_TCG_STATUS_CHECK)(IN EFI_TCG_PROTOCOL* This,
                                                  OUT TCG_EFI_BOOT_SERVICE_CAPABILITY* ProtocolCapability,
                                                  OUT UINT32* TCGFeatureFlags,
                                                  OUT EFI_PHYSICAL_ADDRESS* EventLogLocation,
                                                  OUT EFI_PHYSICAL_ADDRESS* EventLogLastEntry);
typedef EFI_STATUS(EFIAPI* EFI_TCG_HASH_ALL)(IN EFI_TCG_PROTOCOL* This, IN UINT8* HashData, IN UINT64 HashDataLen,
                                              IN UINT32 AlgorithmId, IN OUT UINT64* HashedDataLen,
                                              IN OUT UINT8** HashedDataResult);
// Adds to the log without extending a PCR; HashLogExtendEvent does both, which keeps log and PCR
// values in step.
typedef EFI_STATUS(EFIAPI* EFI_TCG_LOG_EVENT)(IN EFI_TCG_PROTOCOL* This, IN VOID* TCGLogData,
                                               IN OUT UINT32* EventNumber, IN UINT32 Flags);
// Sends the command block to the TPM and copies its response into the
// output block.
typedef EFI_STATUS(EFIAPI* EFI_TCG_PASS_THROUGH_TO_TPM)(IN EFI_TCG_PROTOCOL* This, IN UINT32 TpmInputParameterBlockSize,
                                                         IN UINT8* TpmInputParameterBlock,
                                                         IN UINT32 TpmOutputParameterBlockSize,
                                                         IN UINT8* TpmOutputParameterBlock);
typedef EFI_STATUS(EFIAPI* EFI_TCG_HASH_LOG_EXTEND_EVENT)(IN EFI_TCG_PROTOCOL* This, IN EFI_PHYSICAL_ADDRESS HashData,
                                                           IN UINT64 HashDataLen, IN UINT32 AlgorithmId,
                                                           IN OUT VOID* TCGLogData, IN OUT UINT32* EventNumber,
                                                           OUT EFI_PHYSICAL_ADDRESS* EventLogLastEntry);

struct EFI_TCG_PROTOCOL {
  EFI_TCG_STATUS_CHECK StatusCheck;
  EFI_TCG_HASH_ALL HashAll;
  EFI_TCG_LOG_EVENT LogEvent;
  EFI_TCG_PASS_THROUGH_TO_TPM PassThroughToTpm;
  EFI_TCG_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
};
// Three eight-byte pointers precede PassThroughToTpm, hence 24; reordering members would make
// callers invoke the wrong service.
static_assert(offsetof(EFI_TCG_PROTOCOL, PassThroughToTpm) == 24, "EFI_TCG_PROTOCOL layout");
static_assert(sizeof(EFI_TCG_PROTOCOL) == 40, "EFI_TCG_PROTOCOL layout");
