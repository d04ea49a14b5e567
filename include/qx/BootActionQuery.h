// The platform's boot-action query: tells the firmware what a remote or
// platform agent wants this boot to do.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID BootActionQueryProtocolGuid = {0xEAF1359E, 0x6C1E, 0x4D1D, {0xAA, 0x77, 0x79, 0x6D, 0xDC, 0x88, 0x27, 0xD9}};

// The caller presets *Action to 5 ("no request"); on success it holds the
// requested action.
typedef EFI_STATUS(EFIAPI* BOOT_ACTION_QUERY)(IN OUT UINT32* Action);

struct BOOT_ACTION_QUERY_PROTOCOL {
  BOOT_ACTION_QUERY QueryAction;
};
static_assert(sizeof(BOOT_ACTION_QUERY_PROTOCOL) == 8, "BOOT_ACTION_QUERY_PROTOCOL layout");
