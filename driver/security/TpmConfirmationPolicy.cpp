/*
 * Answers yes-or-no questions about the platform's TPM confirmation settings by comparing single
 * variable bytes. Nothing is cached: each call reads its variable again, and a failed read gives
 * FALSE.
 */
#include "driver/security/TpmConfirmationPolicy.h"

#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr UINT8 TpmPolicyAcceptOnly = 0;
static constexpr UINT8 TpmPolicyAutoAccept = 2;
static constexpr UINTN PlatformSupportStateChangeOffset = 25;

// A policy byte of 1, or one that cannot be read, matches neither policy, so the confirmation
// screen appears with both keys.
static BOOLEAN IsTpmPolicy(UINT8 Wanted) {
  UINT8 Policy = 0;
  return ReadPlatformVariableByte(TpmPolicyName, &PlatformSettingsVariableGuid, TpmPolicySize, 0, &Policy) &&
                 Policy == Wanted
             ? TRUE
             : FALSE;
}

BOOLEAN IsTpmPolicyAcceptOnly(VOID) { return IsTpmPolicy(TpmPolicyAcceptOnly); }

BOOLEAN IsTpmPolicyAutoAccept(VOID) { return IsTpmPolicy(TpmPolicyAutoAccept); }

// Only the exact value 1 allows the change; an unreadable variable counts as not allowed, the
// restrictive answer.
BOOLEAN IsTpmStateChangeAllowed(VOID) {
  UINT8 Allowed = 0;
  return ReadPlatformVariableByte(PlatformSupportName, &PlatformSettingsVariableGuid, PlatformSupportSize,
                                  PlatformSupportStateChangeOffset, &Allowed) &&
                 Allowed == 1
             ? TRUE
             : FALSE;
}
