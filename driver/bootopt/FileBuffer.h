// Reading the whole file a full device path names into memory, from a
// firmware volume, a file system or a load-file device.
#pragma once

#include <uefi/Uefi.h>

// Reads the file FilePath names, trying in order:
//  1. a firmware volume (EFI_FIRMWARE_VOLUME2_PROTOCOL) on the path whose
//     remaining node is a firmware-volume file node: the file's PE32
//     section, failing that the whole file;
//  2. a file system (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) on the path: every
//     node after the device must be a file-path node, opened read-only
//     relative to the one before; the last must be a non-empty file;
//  3. a load-file device (EFI_LOAD_FILE_PROTOCOL) on the path: LoadFile with
//     the rest of the path and BootPolicy TRUE.
// Returns a new buffer with the file and its size in *FileSize, or NULL with
// *FileSize 0 when no route yields the file (FilePath or FileSize NULL
// included). *AuthenticationStatus (when given) is set to 0.
// Caller frees with FreePool.
VOID *GetFileBufferByFilePath(const EFI_DEVICE_PATH_PROTOCOL *FilePath, UINTN *FileSize, UINT32 *AuthenticationStatus);
