// PI SMM communication protocol: hands a buffer to the SMM handler named by
// the GUID at its start (EFI_SMM_COMMUNICATE_HEADER) and returns after the
// handler ran.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gEfiSmmCommunicationProtocolGuid = {0xC68ED8E2, 0x9DC6, 0x4CBD, {0x9D, 0x94, 0xDB, 0x65, 0xAC, 0xC5, 0xC3, 0x32}};

// The start of every communication buffer: the handler's GUID and the length
// of the message that follows.
struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  UINTN MessageLength;
  UINT8 Data[1];
};
static_assert(offsetof(EFI_SMM_COMMUNICATE_HEADER, MessageLength) == 16, "EFI_SMM_COMMUNICATE_HEADER layout");
static_assert(offsetof(EFI_SMM_COMMUNICATE_HEADER, Data) == 24, "EFI_SMM_COMMUNICATE_HEADER layout");

struct EFI_SMM_COMMUNICATION_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_SMM_COMMUNICATE2)(IN const EFI_SMM_COMMUNICATION_PROTOCOL* This,
                                                  IN OUT VOID* CommBuffer, IN OUT UINTN* CommSize OPTIONAL);

struct EFI_SMM_COMMUNICATION_PROTOCOL {
  EFI_SMM_COMMUNICATE2 Communicate;
};
static_assert(sizeof(EFI_SMM_COMMUNICATION_PROTOCOL) == 8, "EFI_SMM_COMMUNICATION_PROTOCOL layout");
