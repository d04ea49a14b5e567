// The end of a boot where nothing could be started: the platform's one-time
// pre-boot notification, the hard-disk test of a failed option, and the
// failure screen that arms a diagnostics run, waits for a key and resets the
// machine.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// Where row 9 of the failure screen sends a person who has no bootable disk.
inline constexpr CHAR16 BootFailureHelpAddress[] = u"docs/quickstart.md#your-own-machine";

// Shows the "BootDevice Not Found" page on the system table's ConOut (text
// mode 3, attribute 0x0F, cursor hidden; output errors are ignored), sets the
// diagnostics request in CMOS, waits for any key on ConIn and cold-resets the
// machine. Does not return.
VOID ShowBootFailureScreen(VOID);

// Notifies the platform, at most once per boot, before a legacy option is
// attempted or the failure screen is shown: nothing happens for Legacy FALSE,
// when the boot-event report is not enabled (IsBootEventReportEnabled), or
// when BootEventReportProtocol is absent (a later call tries again). After a
// failed UEFI hard-disk attempt (gUefiDiskAttempted) the platform is told
// code 2 with SmmHandoffData; otherwise it is told whether the legacy list
// (QX_LegacyBootOrder byte 0x4D) and QX_SecurityOptions byte 7 are both on.
VOID PreBootNotify(BOOLEAN Legacy);

// FALSE when "FactoryConfigFlags" byte 24 is set or "QxCpr" cannot be read
// (neither answer is kept, so the next call reads again); otherwise whether
// "QxCpr" bytes 0 and 2 are both non-zero, kept for the rest of the boot.
BOOLEAN IsBootEventReportEnabled(VOID);

// TRUE when a failed UEFI option counts as a hard-disk attempt: its path has
// no USB node and has a hard-drive node, or else an NVMe namespace node, or
// else a SATA node while the option is not of the removable class. FALSE for
// NULL.
BOOLEAN IsHardDiskOption(const BDS_LOAD_OPTION *Option);

// Forgets the notification and the cached report answer (a new boot).
VOID ResetBootFailureState(VOID);
