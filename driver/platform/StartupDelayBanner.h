// The banner "Executing Startup Delay", drawn near the bottom of the screen
// while the security stage waits out the platform's startup delay.
#pragma once

#include <uefi/Uefi.h>

// Draws the banner (Erase FALSE) or blanks it again (Erase TRUE). The
// banner's string list is registered when it is first drawn and removed
// when it is erased. Without the list, the text mode, the text or a
// graphics output on the console nothing is drawn; erasing still removes
// the list.
VOID DrawStartupDelayBanner(BOOLEAN Erase);

inline VOID ShowStartupDelayBanner(VOID) { DrawStartupDelayBanner(FALSE); }
inline VOID EraseStartupDelayBanner(VOID) { DrawStartupDelayBanner(TRUE); }

// Forgets the banner's list handle (for the image entry point of a new
// power-on).
VOID ResetStartupDelayBanner(VOID);
