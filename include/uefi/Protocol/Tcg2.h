// TCG2 EFI protocol of a TPM 2.0 platform: capability, event log, measuring,
// the command channel (SubmitCommand) and the PCR bank selection.
#pragma once

#include <uefi/Base.h>

// Offers the TPM 2.0 services of the firmware through a function table found by this GUID. A
// caller normally starts with the capability call, which reports TPM presence, the supported log
// formats, the command and response size limits and the hash banks. Those answers bound the later
// calls: log formats and bank masks must come from the reported bits, and submitted commands must
// fit the reported sizes.
inline constexpr EFI_GUID gEfiTcg2ProtocolGuid = {0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};

struct EFI_TCG2_PROTOCOL;

struct EFI_TCG2_VERSION {
  UINT8 Major;
  UINT8 Minor;
};

#pragma pack(push, 1)
// Packing matters here: HashAlgorithmBitmap falls at offset 5, directly after the two versions,
// and TPMPresentFlag at 13. Natural alignment would move them to 8 and 16 and grow the structure
// from 30 to 36 bytes.
struct EFI_TCG2_BOOT_SERVICE_CAPABILITY {
  // Set this to the size of the caller's buffer before calling GetCapability; the firmware uses it
  // to decide how much it may fill in.
  UINT8 Size;
  EFI_TCG2_VERSION StructureVersion;
  EFI_TCG2_VERSION ProtocolVersion;
  UINT32 HashAlgorithmBitmap;
  UINT32 SupportedEventLogs;
  BOOLEAN TPMPresentFlag;
  UINT16 MaxCommandSize;
  UINT16 MaxResponseSize;
  UINT32 ManufacturerID;
  UINT32 NumberOfPCRBanks;
  UINT32 ActivePcrBanks;
};
#pragma pack(pop)
static_assert(sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY) == 30, "EFI_TCG2_BOOT_SERVICE_CAPABILITY layout");
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) == 13, "EFI_TCG2_BOOT_SERVICE_CAPABILITY layout");

// The hash values are bits for the bank masks, not TPM algorithm identifiers. SHA-1 and SHA-256
// together are 0x1 | 0x2 = 0x3.
inline constexpr UINT32 EFI_TCG2_BOOT_HASH_ALG_SHA1 = 0x1;
inline constexpr UINT32 EFI_TCG2_BOOT_HASH_ALG_SHA256 = 0x2;
inline constexpr UINT32 EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 0x2;

typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_CAPABILITY)(IN EFI_TCG2_PROTOCOL* This,
                                                     IN OUT EFI_TCG2_BOOT_SERVICE_CAPABILITY* ProtocolCapability);
// EventLogTruncated reports that events are missing because the log area was too small, so
// replaying such a log will not reproduce the PCR values.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_EVENT_LOG)(IN EFI_TCG2_PROTOCOL* This, IN UINT32 EventLogFormat,
                                                    OUT EFI_PHYSICAL_ADDRESS* EventLogLocation,
                                                    OUT EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                                                    OUT BOOLEAN* EventLogTruncated);
typedef EFI_STATUS(EFIAPI* EFI_TCG2_HASH_LOG_EXTEND_EVENT)(IN EFI_TCG2_PROTOCOL* This, IN UINT64 Flags,
                                                            IN EFI_PHYSICAL_ADDRESS DataToHash, IN UINT64 DataToHashLen,
                                                            IN VOID* EfiTcgEvent);
// Sends the command block to the TPM and copies its response into the
// output block.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_SUBMIT_COMMAND)(IN EFI_TCG2_PROTOCOL* This, IN UINT32 InputParameterBlockSize,
                                                     IN UINT8* InputParameterBlock, IN UINT32 OutputParameterBlockSize,
                                                     IN UINT8* OutputParameterBlock);
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_ACTIVE_PCR_BANKS)(IN EFI_TCG2_PROTOCOL* This, OUT UINT32* ActivePcrBanks);
// Records a request that takes effect after a restart, so GetActivePcrBanks still reports the old
// banks until then.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_SET_ACTIVE_PCR_BANKS)(IN EFI_TCG2_PROTOCOL* This, IN UINT32 ActivePcrBanks);
// Reports how the previous bank request ended; Response has meaning when OperationPresent is
// nonzero.
typedef EFI_STATUS(EFIAPI* EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS)(IN EFI_TCG2_PROTOCOL* This,
                                                                         OUT UINT32* OperationPresent,
                                                                         OUT UINT32* Response);

struct EFI_TCG2_PROTOCOL {
  EFI_TCG2_GET_CAPABILITY GetCapability;
  EFI_TCG2_GET_EVENT_LOG GetEventLog;
  EFI_TCG2_HASH_LOG_EXTEND_EVENT HashLogExtendEvent;
  EFI_TCG2_SUBMIT_COMMAND SubmitCommand;
  EFI_TCG2_GET_ACTIVE_PCR_BANKS GetActivePcrBanks;
  EFI_TCG2_SET_ACTIVE_PCR_BANKS SetActivePcrBanks;
  EFI_TCG2_GET_RESULT_OF_SET_ACTIVE_PCR_BANKS GetResultOfSetActivePcrBanks;
};
static_assert(offsetof(EFI_TCG2_PROTOCOL, SubmitCommand) == 24, "EFI_TCG2_PROTOCOL layout");
static_assert(sizeof(EFI_TCG2_PROTOCOL) == 56, "EFI_TCG2_PROTOCOL layout");
