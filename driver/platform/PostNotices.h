// The POST notices: the lines the text console carries while the boot logo
// is up (non-production and configuration warnings, the secure-boot warning
// of factory-tagged machines, the manufacturing banner, the maker's tag line,
// the hot-key prompt, the platform message and build version, and the lines
// of the platform's POST-message hook). Drawn once per boot by the hot-key
// stage.
#pragma once

#include <uefi/Uefi.h>

// Attributes of the notices: warnings white on red, then back to white on black.
inline constexpr UINTN PostWarningAttribute = 0x4F;
inline constexpr UINTN PostNormalAttribute = 0x0F;

// FirmwareReleaseNumber (UINT16) and BiosBuildVersionString (pointer to UCS-2).
inline constexpr UINTN FirmwareReleaseNumberToken = 0x1D7;
inline constexpr UINTN BiosBuildVersionStringToken = 0x155;

// Draws every notice that applies, in order. Missing services count as a
// non-production firmware and an incomplete configuration; nothing stops the
// boot.
VOID ShowPostNotices(VOID);

// The platform message two rows above the last (Rows - 2) and, when
// Manufacturing is TRUE, the build version three rows above it (Rows - 3).
VOID ShowPostFooter(BOOLEAN Manufacturing, UINTN Rows);

// Forgets the production answer and the message service kept for the boot.
VOID ResetPostNoticeCache(VOID);
