// Boot device selection architectural protocol: the DXE core calls Entry
// once all drivers it could dispatch have run.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gEfiBdsArchProtocolGuid = {0x665E3FF6, 0x46CC, 0x11D4, {0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_BDS_ARCH_PROTOCOL;

typedef VOID(EFIAPI* EFI_BDS_ENTRY)(IN EFI_BDS_ARCH_PROTOCOL* This);

struct EFI_BDS_ARCH_PROTOCOL {
  EFI_BDS_ENTRY Entry;
};
static_assert(sizeof(EFI_BDS_ARCH_PROTOCOL) == 8, "EFI_BDS_ARCH_PROTOCOL layout");
