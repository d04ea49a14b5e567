/*
 * Turns numeric TPM codes into readable names. The two public functions pick a table by TPM
 * version, look the code up and fall back to a prefix with the number in hex, so an unlisted code
 * still gives a usable text. Commands and return codes need separate tables because their numbers
 * overlap: 0x143 is TPM2_SelfTest as a command but TPM_RC_COMMAND_CODE as a response.
 */
#include "host/tpm/TpmNames.h"

#include <cstdio>
#include <map>

#include <libtpms/tpm_error.h>

namespace qx::host::tpm {

namespace {

// The longest result is an 8-character prefix such as "TPM_ORD_", "0x", 8 hex digits and the
// terminator, 19 bytes in all, so 32 are enough; snprintf would cut a longer prefix short. Leading
// zeros are not printed: 0x17 gives "TPM_ORD_0x17".
std::string hexName(const char* prefix, uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%X", prefix, code);
  return text;
}

const std::map<uint32_t, const char*>& tpm12Ordinals() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The values are string literals and need no owner.
  static const std::map<uint32_t, const char*> kNames{
      {0x0A, "TPM_OIAP"},
      {0x0D, "TPM_TakeOwnership"},
      {0x3F, "TPM_SetCapability"},
      {0x50, "TPM_SelfTestFull"},
      {0x53, "TPM_ContinueSelfTest"},
      {0x5B, "TPM_OwnerClear"},
      {0x5D, "TPM_ForceClear"},
      {0x65, "TPM_GetCapability"},
      {0x6F, "TPM_PhysicalEnable"},
      {0x70, "TPM_PhysicalDisable"},
      {0x71, "TPM_SetOwnerInstall"},
      {0x72, "TPM_PhysicalSetDeactivated"},
      {0x78, "TPM_CreateEndorsementKeyPair"},
      {0x7C, "TPM_ReadPubek"},
      {0x98, "TPM_SaveState"},
      {0x99, "TPM_Startup"},
      {0x4000000A, "TSC_PhysicalPresence"},
  };
  return kNames;
}

const std::map<uint32_t, const char*>& tpm2Commands() {
  static const std::map<uint32_t, const char*> kNames{
      {0x121, "TPM2_HierarchyControl"}, {0x126, "TPM2_Clear"},
      {0x127, "TPM2_ClearControl"},     {0x129, "TPM2_HierarchyChangeAuth"},
      {0x143, "TPM2_SelfTest"},         {0x144, "TPM2_Startup"},
      {0x145, "TPM2_Shutdown"},         {0x17A, "TPM2_GetCapability"},
      {0x17B, "TPM2_GetRandom"},        {0x182, "TPM2_PCR_Extend"},
  };
  return kNames;
}

const std::map<uint32_t, const char*>& tpm12ReturnCodes() {
// The first use of the argument expands to the number from tpm_error.h, while # takes the argument
// unexpanded, so the text stays the constant's name and not its value.
#define QX_TPM_NAME(code) \
  { code, #code }
  static const std::map<uint32_t, const char*> kNames{
      QX_TPM_NAME(TPM_SUCCESS),
      QX_TPM_NAME(TPM_AUTHFAIL),
      QX_TPM_NAME(TPM_BADINDEX),
      QX_TPM_NAME(TPM_BAD_PARAMETER),
      QX_TPM_NAME(TPM_AUDITFAILURE),
      QX_TPM_NAME(TPM_CLEAR_DISABLED),
      QX_TPM_NAME(TPM_DEACTIVATED),
      QX_TPM_NAME(TPM_DISABLED),
      QX_TPM_NAME(TPM_DISABLED_CMD),
      QX_TPM_NAME(TPM_FAIL),
      QX_TPM_NAME(TPM_BAD_ORDINAL),
      QX_TPM_NAME(TPM_INSTALL_DISABLED),
      QX_TPM_NAME(TPM_INVALID_KEYHANDLE),
      QX_TPM_NAME(TPM_KEYNOTFOUND),
      QX_TPM_NAME(TPM_INAPPROPRIATE_ENC),
      QX_TPM_NAME(TPM_NOSPACE),
      QX_TPM_NAME(TPM_NOSRK),
      QX_TPM_NAME(TPM_OWNER_SET),
      QX_TPM_NAME(TPM_RESOURCES),
      QX_TPM_NAME(TPM_SIZE),
      QX_TPM_NAME(TPM_BAD_PARAM_SIZE),
      QX_TPM_NAME(TPM_BADTAG),
      QX_TPM_NAME(TPM_NO_ENDORSEMENT),
      QX_TPM_NAME(TPM_INVALID_POSTINIT),
      QX_TPM_NAME(TPM_BAD_PRESENCE),
      QX_TPM_NAME(TPM_BAD_MODE),
      QX_TPM_NAME(TPM_NOOPERATOR),
      QX_TPM_NAME(TPM_RETRY),
  };
#undef QX_TPM_NAME
  return kNames;
}

const std::map<uint32_t, const char*>& tpm2ReturnCodes() {
  // Keys with bit 7 set are base codes, without the number of a parameter, handle or session;
  // returnCodeName reduces a code to this form before the lookup.
  static const std::map<uint32_t, const char*> kNames{
      {0x000, "TPM_RC_SUCCESS"},          {0x01E, "TPM_RC_BAD_TAG"},  {0x100, "TPM_RC_INITIALIZE"},
      {0x101, "TPM_RC_FAILURE"},          {0x120, "TPM_RC_DISABLED"}, {0x125, "TPM_RC_AUTH_MISSING"},
      {0x143, "TPM_RC_COMMAND_CODE"},     {0x144, "TPM_RC_AUTHSIZE"}, {0x145, "TPM_RC_AUTH_CONTEXT"},
      {0x149, "TPM_RC_AUTH_UNAVAILABLE"}, {0x084, "TPM_RC_VALUE"},    {0x085, "TPM_RC_HIERARCHY"},
      {0x08E, "TPM_RC_AUTH_FAIL"},        {0x095, "TPM_RC_SIZE"},     {0x0A2, "TPM_RC_BAD_AUTH"},
      {0x921, "TPM_RC_LOCKOUT"},
  };
  return kNames;
}

}  // namespace

std::string commandName(TpmVersion version, uint32_t code) {
  const auto& names = version == TpmVersion::Tpm12 ? tpm12Ordinals() : tpm2Commands();
  if (auto found = names.find(code); found != names.end()) return found->second;
  return hexName(version == TpmVersion::Tpm12 ? "TPM_ORD_" : "TPM_CC_", code);
}

std::string returnCodeName(TpmVersion version, uint32_t code) {
  if (version == TpmVersion::Tpm12) {
    if (auto found = tpm12ReturnCodes().find(code); found != tpm12ReturnCodes().end()) return found->second;
    return hexName("TPM_", code);
  }
  // Format-one codes carry the number of the parameter, handle or session
  // at fault in bits 6..11; the name is that of the base code.
  uint32_t base = (code & 0x080) ? (code & 0x03F) | 0x080 : code;
  if (auto found = tpm2ReturnCodes().find(base); found != tpm2ReturnCodes().end()) return found->second;
  // The full code is printed, not the base, so the parameter number is not lost.
  return hexName("TPM_RC_", code);
}

}  // namespace qx::host::tpm
