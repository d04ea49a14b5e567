// The load-file service of booting: turns a boot option's file path, which
// may be a short form (a partition, a USB class or WWID node, a moved
// firmware volume, a bare removable device), into a full path and reads the
// file it names.
#pragma once

#include <uefi/Uefi.h>

// Connects the controllers along *FilePath, expands a short form and reads
// the file; a path that names only a device boots that device's default
// boot file. *FilePath is consumed: it is freed and replaced by the full path
// that was used, or by NULL when no file was found. Returns the file in a new
// buffer with its size in *FileSize, or NULL with *FileSize 0.
// Caller frees the buffer and the new *FilePath with FreePool.
VOID *GetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **FilePath, UINTN *FileSize);
