#include "driver/firmware/FirmwareContext.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/ProtocolLookup.h"

BDS_FIRMWARE_CONTEXT gFirmwareContext;
UINT8 gSmmHandoffData[SmmHandoffDataSize];
UINT8 gLaunchParameterBuffer[LaunchParameterBufferSize];

VOID InitializeFirmwareContext(VOID) {
  // The driver may be entered again in the same address space (a test
  // powering on a new machine): nothing found for an earlier one survives.
  ZeroMem(&gFirmwareContext, sizeof(gFirmwareContext));

  VOID *DxeServices = NULL;
  // Not found leaves DxeServices NULL, which is how its absence is recorded.
  (VOID) FindConfigurationTable(&gEfiDxeServicesTableGuid, &DxeServices);
  gFirmwareContext.DxeServices = static_cast<EFI_DXE_SERVICES *>(DxeServices);

  ZeroMem(gSmmHandoffData, sizeof(gSmmHandoffData));
  ZeroMem(gLaunchParameterBuffer, sizeof(gLaunchParameterBuffer));

  gFirmwareContext.Smbios = static_cast<EFI_SMBIOS_PROTOCOL *>(LocateOptionalProtocol(&gEfiSmbiosProtocolGuid));
  gFirmwareContext.HiiString =
      static_cast<EFI_HII_STRING_PROTOCOL *>(LocateOptionalProtocol(&gEfiHiiStringProtocolGuid));
  gFirmwareContext.HiiDatabase =
      static_cast<EFI_HII_DATABASE_PROTOCOL *>(LocateOptionalProtocol(&gEfiHiiDatabaseProtocolGuid));
}

EFI_STATUS FindConfigurationTable(const EFI_GUID *TableGuid, VOID **Table) {
  if (TableGuid == NULL || Table == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Table = NULL;
  if (gST == NULL || gST->ConfigurationTable == NULL) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, TableGuid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

VOID *GetHobList(VOID) {
  if (gFirmwareContext.HobList == NULL) {
    // Not found leaves the pointer NULL, and the next call looks again.
    (VOID) FindConfigurationTable(&gEfiHobListGuid, &gFirmwareContext.HobList);
  }
  return gFirmwareContext.HobList;
}

UINT32 GetBootModeHob(VOID) {
  const auto *Handoff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(GetHobList());
  if (Handoff == NULL || Handoff->Header.HobType != EFI_HOB_TYPE_HANDOFF ||
      Handoff->Header.HobLength < sizeof(*Handoff)) {
    return 0;
  }
  return Handoff->BootMode;
}

EFI_HOB_GUID_TYPE *GetFirstGuidHob(const EFI_GUID *Guid) {
  if (Guid == NULL) {
    return NULL;
  }
  UINT8 *Hob = static_cast<UINT8 *>(GetHobList());
  if (Hob == NULL) {
    return NULL;
  }
  // The list is bounded by the end address its first record (the phase
  // hand-off table) names; a list without one is not walked at all.
  const EFI_HOB_HANDOFF_INFO_TABLE *Handoff = reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(Hob);
  if (Handoff->Header.HobType != EFI_HOB_TYPE_HANDOFF || Handoff->Header.HobLength < sizeof(*Handoff) ||
      Handoff->EfiEndOfHobList < reinterpret_cast<UINTN>(Hob)) {
    return NULL;
  }
  UINTN Limit = static_cast<UINTN>(Handoff->EfiEndOfHobList) + sizeof(EFI_HOB_GENERIC_HEADER);
  for (;;) {
    UINTN Address = reinterpret_cast<UINTN>(Hob);
    if (Address > Limit || Limit - Address < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }
    const EFI_HOB_GENERIC_HEADER *Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Hob);
    // HOBs are 8-byte aligned: a length that is not a multiple of 8 would
    // put the next header where no record can start.
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER) ||
        Header->HobLength > Limit - Address || Header->HobLength % 8 != 0) {
      return NULL;
    }
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      EFI_HOB_GUID_TYPE *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
      if (CompareGuid(&GuidHob->Name, Guid)) {
        return GuidHob;
      }
    }
    Hob += Header->HobLength;
  }
}

EFI_STATUS CreateProtocolNotifyEvent(const EFI_GUID *ProtocolGuid, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                     VOID **Registration) {
  EFI_EVENT Event = NULL;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, NotifyContext, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *LocalRegistration = NULL;
  return gBS->RegisterProtocolNotify(ProtocolGuid, Event, Registration != NULL ? Registration : &LocalRegistration);
}

EFI_EVENT CreateTextInputExNotifyEvent(EFI_EVENT_NOTIFY NotifyFunction, VOID **Registration) {
  EFI_EVENT Event = NULL;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, NULL, &Event))) {
    return NULL;
  }
  VOID *LocalRegistration = NULL;
  // Without it the function still runs for the consoles there now.
  (VOID) gBS->RegisterProtocolNotify(&gEfiSimpleTextInputExProtocolGuid, Event,
                                     Registration != NULL ? Registration : &LocalRegistration);
  (VOID) gBS->SignalEvent(Event);  // the event was just made here
  return Event;
}
