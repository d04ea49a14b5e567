// The firmware's identity in the system table: the platform's vendor name
// and revision.
#pragma once

#include <uefi/Uefi.h>

// Copies the PlatformFirmwareVendor string (with its NUL, read no further
// than the setting's buffer) into new EfiRuntimeServicesData pool, because
// the system table outlives boot services, and makes it FirmwareVendor; sets
// FirmwareRevision from PlatformFirmwareRevision; then recomputes the
// table's CRC32 over the whole table. Without the setting database nothing
// changes; a vendor string without a NUL, or no pool for the copy, leaves
// FirmwareVendor as it was.
VOID SetFirmwareIdentity(VOID);
