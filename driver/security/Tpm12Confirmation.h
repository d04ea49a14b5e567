// The TPM 1.2 physical-presence confirmation screen: what the operating
// system asked for, what it will do, and the accept / reject keys, in the
// platform language.
#pragma once

#include <uefi/Uefi.h>

// The guarded operations: they turn the TPM off or clear it, and are refused
// (with the "TPM Warning" box) unless the platform allows such changes.
BOOLEAN IsTpm12GuardedRequest(UINT8 Code);

// Puts request Code to the person at the keyboard; TRUE when accepted.
// With TpmEnableNotice, codes 1 and 6 show the Chinese enabling notice
// (plus / minus keys) whatever the policy. Otherwise: a code without screen
// text is rejected; a guarded code on a platform that does not allow it
// shows the "TPM Warning" box and is rejected; with the auto-accept policy
// the request is accepted unseen; with the accept-only policy only F1 is
// offered. Without the confirmation dialog service, or without pool, the
// request is rejected.
BOOLEAN UserConfirmTpm12(UINT8 Code, BOOLEAN TpmEnableNotice);
