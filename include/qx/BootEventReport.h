// The platform's boot-event report service: told once per boot, before the
// first legacy attempt or the boot-failure screen, what was tried, and by the
// hot-key stage when a hot key was taken. What the platform does with the
// reports is its own business; their results are not used.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID BootEventReportProtocolGuid = {0xAB0785D0, 0x2F59, 0x4A09, {0xB9, 0xC3, 0x97, 0xA8, 0x1E, 0xE8, 0xF1, 0xE7}};

// Codes of ReportBootEvent.
inline constexpr UINTN BootEventHotKeyTaken = 1;
inline constexpr UINTN BootEventUefiDiskFailed = 2;

struct BOOT_EVENT_REPORT_PROTOCOL;

// Code and the 32-byte SmmHandoffData of this boot.
typedef EFI_STATUS(EFIAPI *BOOT_EVENT_REPORT)(UINTN Code, VOID *HandoffData);
// Whether the legacy boot list and the platform's security option are both on.
typedef EFI_STATUS(EFIAPI *BOOT_EVENT_REPORT_LEGACY)(BOOLEAN Flag);

struct BOOT_EVENT_REPORT_PROTOCOL {
  BOOT_EVENT_REPORT ReportBootEvent;         // member 0
  BOOT_EVENT_REPORT_LEGACY ReportLegacyBoot;  // member 1
};
static_assert(sizeof(BOOT_EVENT_REPORT_PROTOCOL) == 16, "boot event report layout");
