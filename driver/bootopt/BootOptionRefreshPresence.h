// The tests the boot-option refresh asks of the devices and of the platform:
// whether a device path lies inside another, whether an option's device is
// present, and what the platform's hook table says about boot groups and
// options it keeps.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// TRUE when the nodes of Inner (up to its first end node) occur byte for
// byte as consecutive nodes of Outer. FALSE when either is NULL or Outer has
// fewer nodes. Both are trusted to be valid paths.
BOOLEAN IsDevicePathContained(const EFI_DEVICE_PATH_PROTOCOL *Inner, const EFI_DEVICE_PATH_PROTOCOL *Outer);

// TRUE when some handle's device path, without its end node, equals the
// first bytes of Option's path; handles are taken in turn from those with
// Block I/O (which must open), those with a file system but no Block I/O,
// and those with the load-file protocol.
BOOLEAN IsOptionDevicePresent(const BDS_LOAD_OPTION *Option);

// TRUE when the platform keeps Option whatever the devices say: its
// description is one of the names of the hook table's preserved-name list.
// FALSE for BBS options, without the hook table (looked up once per boot),
// or with a missing or empty list.
BOOLEAN IsPlatformPreservedOption(const BDS_LOAD_OPTION *Option);

// TRUE when the hook table's device-presence list holds a record with its
// present flag set and the group key Key (GroupFlags bits 11..26). FALSE
// without the table or with a missing or empty list. The walk ends back at
// the list head, at a NULL link, or after 65536 records (a list that loops
// without returning to its head).
BOOLEAN IsGroupDevicePresent(UINT64 Key);

// The group key of an option (GroupFlags bits 11..26).
UINT64 BootGroupKey(const BDS_LOAD_OPTION *Option);

// Forgets the hook table found earlier (a new boot looks it up again).
VOID ClearPlatformHooksLookup(VOID);
