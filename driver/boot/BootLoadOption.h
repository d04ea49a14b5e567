// Booting one entry of the boot-option array: keeping BootNext and
// BootCurrent right, signalling ready-to-boot, loading the image through the
// load-file service and starting it under the watchdog. The outcome is
// recorded in the entry's Status (and ExitData / ExitDataSize).
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// Watchdog armed while a boot or driver image runs, in seconds.
inline constexpr UINTN BootImageWatchdogSeconds = 300;

// Run when LoadImage refuses an image with EFI_SECURITY_VIOLATION, before the
// error is reported. The security subsystem sits above booting, so the entry
// point sets this to its secure-boot notice; NULL shows nothing.
typedef VOID (*BOOT_SECURITY_VIOLATION_HANDLER)(VOID);
extern BOOT_SECURITY_VIOLATION_HANDLER gBootSecurityViolationHandler;

// StartLoadOption, with the text console cleared afterwards and, for a
// network option, the platform's network-boot preparation and a clear
// before. A NULL Option is ignored.
VOID BootLoadOption(BDS_LOAD_OPTION *Option);

// Boots Option; Status receives:
//  - EFI_INVALID_PARAMETER: FilePath is NULL;
//  - EFI_UNSUPPORTED: the boot-order policy does not admit the option, or it
//    is a legacy (BBS) option, which this driver does not start;
//  - the error of finding a free number or storing the option, when it is
//    in no Boot#### variable yet (it is then stored under the lowest free
//    number, not listed in BootOrder);
//  - EFI_NOT_FOUND: the file was not found (error code 0x03051002);
//  - the LoadImage error (error code 0x03051002);
//  - otherwise the StartImage result (error code 0x03051003 for an error).
// BootNext is deleted first for a BootNext entry; BootCurrent holds the
// option's stored number from then until StartImage returns. A NULL Option
// is ignored.
VOID StartLoadOption(BDS_LOAD_OPTION *Option);

// Frees the exit data StartImage handed to each of the Count entries and
// clears ExitData and ExitDataSize (the array's own release leaves them).
VOID FreeLoadOptionExitData(BDS_LOAD_OPTION *Options, UINTN Count);
