// The "TPM Warning" box: shown when a TPM change that turns the TPM off or
// clears it is refused because the platform does not allow it.
#pragma once

#include <uefi/Uefi.h>

// Registers the warning's string list (again, at every call; the
// registration stays), shows the box through the platform's message box
// service with the platform's feature text (setting TpmWarningFeatureText)
// as its fourth line and one "OK" button, inside the dialog bracket. Without
// the message box service nothing is shown. Nothing stays allocated.
VOID ShowTpmWarning(VOID);
