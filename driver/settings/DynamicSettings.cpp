/*
 * Wraps two setting protocols, one addressed by token number alone and one by token space and
 * number, so that callers need not handle a missing protocol. Each accessor locates its protocol
 * anew and keeps no pointer between calls, so a protocol installed later is picked up by the next
 * call.
 */
#include "driver/settings/DynamicSettings.h"

#include "driver/lib/ProtocolLookup.h"

static PCD_PROTOCOL *LocatePlatformSettings() {
  return static_cast<PCD_PROTOCOL *>(LocateOptionalProtocol(&gPcdProtocolGuid));
}

static EFI_PCD_PROTOCOL *LocateTokenSpaceSettings() {
  return static_cast<EFI_PCD_PROTOCOL *>(LocateOptionalProtocol(&gEfiPcdProtocolGuid));
}

// The numeric getters return 0 both for a stored 0 and for a missing protocol; this call tells the
// two apart.
BOOLEAN HasPlatformSettings(VOID) { return LocatePlatformSettings() != NULL; }

BOOLEAN GetPlatformSettingBool(UINTN Token) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  // The && binds tighter than the ?:, so GetBool is not called without a protocol, and a nonzero
  // answer is normalised to TRUE.
  return Pcd != NULL && Pcd->GetBool(Token) ? TRUE : FALSE;
}

UINT8 GetPlatformSetting8(UINTN Token) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  return Pcd != NULL ? Pcd->Get8(Token) : 0;
}

EFI_STATUS SetPlatformSetting8(UINTN Token, UINT8 Value) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  return Pcd != NULL ? Pcd->Set8(Token, Value) : EFI_NOT_FOUND;
}

UINT16 GetPlatformSetting16(UINTN Token) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  return Pcd != NULL ? Pcd->Get16(Token) : 0;
}

UINT32 GetPlatformSetting32(UINTN Token) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  return Pcd != NULL ? Pcd->Get32(Token) : 0;
}

VOID *GetPlatformSettingPtr(UINTN Token, UINTN *Size) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  VOID *Buffer = Pcd != NULL ? Pcd->GetPtr(Token) : NULL;
  // A non-NULL Buffer can only have come from Pcd, so GetSize is never reached through a NULL
  // protocol.
  if (Size != NULL) {
    *Size = Buffer != NULL ? Pcd->GetSize(Token) : 0;
  }
  return Buffer;
}

EFI_STATUS SetPlatformSettingBool(UINTN Token, BOOLEAN Value) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  return Pcd != NULL ? Pcd->SetBool(Token, Value) : EFI_NOT_FOUND;
}

EFI_STATUS SetPlatformSettingPtr(UINTN Token, UINTN Size, const VOID *Buffer) {
  PCD_PROTOCOL *Pcd = LocatePlatformSettings();
  // SetPtr takes the size by address and may change it. It works on this local copy, so the caller
  // learns of a size problem from the status alone. The const_cast is needed because SetPtr takes
  // a non-const buffer.
  UINTN SizeOfBuffer = Size;
  return Pcd != NULL ? Pcd->SetPtr(Token, &SizeOfBuffer, const_cast<VOID *>(Buffer)) : EFI_NOT_FOUND;
}

BOOLEAN GetTokenSpaceSetting8(const EFI_GUID *TokenSpace, UINTN Token, UINT8 *Value) {
  EFI_PCD_PROTOCOL *Pcd = LocateTokenSpaceSettings();
  if (Pcd == NULL) {
    // *Value is left untouched here, unlike the getters that return 0, so a caller must test the
    // result or initialise its variable. Value itself must not be NULL.
    return FALSE;
  }
  *Value = Pcd->Get8(TokenSpace, Token);
  return TRUE;
}

EFI_STATUS SetTokenSpaceSetting8(const EFI_GUID *TokenSpace, UINTN Token, UINT8 Value) {
  EFI_PCD_PROTOCOL *Pcd = LocateTokenSpaceSettings();
  return Pcd != NULL ? Pcd->Set8(TokenSpace, Token, Value) : EFI_NOT_FOUND;
}

VOID *GetTokenSpaceSettingPtr(const EFI_GUID *TokenSpace, UINTN Token, UINTN *Size) {
  EFI_PCD_PROTOCOL *Pcd = LocateTokenSpaceSettings();
  VOID *Buffer = Pcd != NULL ? Pcd->GetPtr(TokenSpace, Token) : NULL;
  if (Size != NULL) {
    *Size = Buffer != NULL ? Pcd->GetSize(TokenSpace, Token) : 0;
  }
  return Buffer;
}

// A missing protocol and a stored FALSE look the same, so a setting that grants permission reads
// as refused when the protocol is absent.
BOOLEAN GetTokenSpaceSettingBool(const EFI_GUID *TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL *Pcd = LocateTokenSpaceSettings();
  return Pcd != NULL && Pcd->GetBool(TokenSpace, Token) ? TRUE : FALSE;
}

EFI_STATUS SetTokenSpaceSettingBool(const EFI_GUID *TokenSpace, UINTN Token, BOOLEAN Value) {
  EFI_PCD_PROTOCOL *Pcd = LocateTokenSpaceSettings();
  return Pcd != NULL ? Pcd->SetBool(TokenSpace, Token, Value) : EFI_NOT_FOUND;
}
