// Multi-instance device paths: instances separated by end-of-instance nodes
// (7F 01 04 00) and terminated by the end-of-path node.
#pragma once

#include <uefi/Uefi.h>

// A new path made of Path's instances followed by Instance as a further
// instance (Path's end-of-path node becomes an end-of-instance node). A NULL
// Path yields a copy of Instance. NULL when Instance is NULL, either path is
// not valid, or the pool is exhausted. Caller frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Instance);

// Takes the first instance of *Path: returns it as a new single-instance path
// ending in an end-of-path node, sets *Size to the bytes it spans in *Path
// (its nodes and the end node that closes it), and advances *Path to the next
// instance, or to NULL after the last one.
//  - Path or *Path NULL: *Size = 0, returns NULL.
//  - *Path not valid, or Size NULL: returns NULL, *Path and *Size unchanged.
//  - Pool exhausted: returns NULL but still sets *Size and advances *Path, so
//    that a loop over the instances ends.
// The source path is never written. Caller frees the result with FreePool.
EFI_DEVICE_PATH_PROTOCOL *GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size);

// GetNextDevicePathInstance for a walk over every instance: the next
// instance that could be copied (a pool copy, caller frees with FreePool)
// with its size in *Size, or NULL at the end or when *Cursor is not a valid
// path. Instances that could not be copied for lack of memory are passed
// over and counted in *Skipped (when given).
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathInstanceCopy(EFI_DEVICE_PATH_PROTOCOL **Cursor, UINTN *Size, UINTN *Skipped);
