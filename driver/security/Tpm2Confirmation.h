// The TPM 2.0 physical-presence confirmation screen, built like the TPM 1.2
// one from the TPM 2.0 string list.
#pragma once

#include <uefi/Uefi.h>

// Registers the TPM 2.0 string list (at every call; the newest handle is
// kept) and puts request Code to the person at the keyboard; TRUE when
// accepted. Code 6 with TpmEnableNotice shows the Chinese enabling notice.
// Code 12 is always refused (after the "TPM Warning" box when the platform
// does not allow state changes); so is a code without screen text, and a
// disabling or clearing code (2, 5, 7, 14, 21, 22) on a platform that does
// not allow it, after the box. Policies as for TPM 1.2: auto-accept accepts
// unseen, accept-only offers F1 alone. Without the dialog service or pool:
// rejected.
BOOLEAN UserConfirmTpm2(UINT8 Code, BOOLEAN TpmEnableNotice);
