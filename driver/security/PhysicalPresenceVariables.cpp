/*
 * Wraps the runtime variable services for records of a fixed size, and answers two questions about
 * the platform's TPM settings. The read and write wrappers return EFI_NOT_READY while the runtime
 * services table is not set.
 */
#include "driver/security/PhysicalPresenceVariables.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr UINTN FactoryConfigTpmEnableNoticeOffset = 23;

EFI_STATUS ReadFixedVariable(const CHAR16 *Name, const EFI_GUID *Guid, VOID *Buffer, UINTN Size) {
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  UINTN Read = Size;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), NULL, &Read, Buffer);
  // Catches a variable shorter than the buffer: 8 stored bytes read into 16 succeed with Read at
  // 8. A longer one already fails inside GetVariable with EFI_BUFFER_TOO_SMALL.
  if (!EFI_ERROR(Status) && Read != Size) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return Status;
}

EFI_STATUS WriteFixedVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, const VOID *Buffer,
                              UINTN Size) {
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), Attributes, Size,
                          const_cast<VOID *>(Buffer));
}

BOOLEAN IsTpmInstance(const EFI_GUID *Instance) {
  UINTN Size = 0;
  VOID *Setting = GetTokenSpaceSettingPtr(&TpmSettingsTokenSpaceGuid, TpmInstanceGuidToken, &Size);
  // The size test must precede the comparison, which would otherwise read past a setting shorter
  // than the 16 bytes of a GUID.
  return Setting != NULL && Size >= sizeof(EFI_GUID) && CompareMem(Setting, Instance, sizeof(EFI_GUID)) == 0 ? TRUE
                                                                                                             : FALSE;
}

BOOLEAN IsTpmEnableNoticeSet(VOID) {
  return IsPlatformVariableByteSet(FactoryConfigFlagsName, &FactoryConfigVariableGuid, FactoryConfigFlagsSize,
                                   FactoryConfigTpmEnableNoticeOffset);
}
