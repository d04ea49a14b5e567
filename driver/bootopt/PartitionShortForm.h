// Hard-drive short forms: a path that starts with a partition node and names
// a file on it, expanded to the full path of the partition it matches. The
// "HDDP" variable caches the full paths of partitions matched before, most
// recent first, so that a later boot need not connect every controller.
#pragma once

#include <uefi/Uefi.h>

inline constexpr EFI_GUID HdBootDevicePathVariableGuid = {
    0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
inline constexpr UINTN HddpMaxInstances = 12;

// TRUE when Path starts with a hard-drive node.
BOOLEAN IsPartitionShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when the first node of Path has the hard-drive type and subtype (4/1),
// whatever its Length; unlike IsPartitionShortForm, a node too short to hold
// a partition counts too. FALSE for NULL.
BOOLEAN IsHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when the first hard-drive node of Path has the MBR type and signature
// type of HardDriveNode and the same signature (4 bytes for MBR, 16 for GPT;
// other signature types never match). FALSE for NULL arguments or a Path
// without a hard-drive node. Partition numbers, starts and sizes are not
// compared.
BOOLEAN MatchPartitionNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *HardDriveNode);

// Replaces the short form *Path by the full path of the partition it
// matches followed by the rest of the short form, or by NULL when none
// matches. Tries the cached partitions first (connecting each along its
// path; a hit that was not first moves to the front of "HDDP"), then
// connects every controller and searches the Block I/O devices (a hit goes
// to the front of "HDDP", which keeps at most 12 partitions). An invalid
// "HDDP" is deleted. The input is freed. Caller frees the new *Path.
VOID ExpandPartitionShortFormPath(EFI_DEVICE_PATH_PROTOCOL **Path);

// The same from "HDDP" alone: nothing is connected or searched and the
// variable is not changed. *Path becomes NULL when no cached partition
// matches. The input is freed.
VOID ExpandFromHddpCache(EFI_DEVICE_PATH_PROTOCOL **Path);
