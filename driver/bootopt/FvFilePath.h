// Firmware-volume file paths (memory-mapped volume node, file node, end)
// whose volume may have moved since the path was stored.
#pragma once

#include <uefi/Uefi.h>

// TRUE when Path is exactly a memory-mapped node, a firmware-volume file
// node and the end node.
BOOLEAN IsFvFilePath(const EFI_DEVICE_PATH_PROTOCOL *Path);

// When a firmware volume lies on *FilePath, keeps the path if that volume
// holds the file and otherwise frees it and sets *FilePath to NULL. When no
// volume lies on it, looks for the file in the volume this driver was loaded
// from, then in every other volume, and replaces *FilePath by the first path
// that holds it (the old path is freed); without one *FilePath stays.
VOID AdjustFvFilePath(EFI_DEVICE_PATH_PROTOCOL **FilePath);
