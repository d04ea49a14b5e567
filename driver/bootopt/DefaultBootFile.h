// The removable-media default boot file: which file system of a device
// holds an x64 EFI application as "\EFI\BOOT\BOOTX64.EFI".
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

inline constexpr CHAR16 DefaultBootFileName[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

inline constexpr UINTN DefaultBootDosHeaderSize = 64;
inline constexpr UINTN DefaultBootPeHeadersSize = 264;
inline constexpr UINT16 ImageMachineX64 = 0x8664;
inline constexpr UINT16 ImageSubsystemEfiApplication = 10;

// Connects the device Path names (reading its first block so that a media
// change is noticed) and returns the first file-system handle whose device
// path begins with Path and whose default boot file is an x64 EFI
// application. File systems excluded by the platform's volume-label filter
// or marked as excluded (unless they lie on USB) do not count. NULL when
// there is none.
EFI_HANDLE FindDefaultBootFileSystem(const EFI_DEVICE_PATH_PROTOCOL *Path);

// Reads the DOS header (DefaultBootDosHeaderSize bytes) and the PE headers
// (DefaultBootPeHeadersSize bytes at e_lfanew) of the default boot file of
// the file system on Handle into the caller's buffers. EFI_LOAD_ERROR when
// a header is short, has the wrong signature or magic, or e_lfanew lies past
// the file's end; the status of a failing file operation otherwise.
BDS_NODISCARD EFI_STATUS GetDefaultBootFileImageHeader(EFI_HANDLE Handle, UINT8 *DosHeader, UINT8 *PeHeaders);

// The machine and subsystem of PE headers read by GetDefaultBootFileImageHeader.
UINT16 PeHeadersMachine(const UINT8 *PeHeaders);
UINT16 PeHeadersSubsystem(const UINT8 *PeHeaders);
