#include "driver/bootopt/ParkedBootOption.h"

#include "driver/bootopt/LoadOption.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/firmware/VariableReport.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformVariables.h"

// Copies the bytes of variable From to variable To with attributes 0x7. The
// read status when From cannot be read, otherwise the write status (a failed
// write is reported as a status code).
BDS_NODISCARD static EFI_STATUS CopyOptionVariable(const CHAR16 *From, const EFI_GUID *FromGuid, const CHAR16 *To,
                                                   const EFI_GUID *ToGuid) {
  VOID *Data = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariable(From, FromGuid, &Data, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SetVariableAndReportOnError(To, ToGuid, LoadOptionVariableAttributes, Size, Data);
  FreePool(Data);
  return Status;
}

EFI_STATUS ParkBootOption(UINTN SourceNumber, UINTN ParkNumber) {
  CHAR16 SourceName[LoadOptionNameLength];
  LoadOptionVariableName(SourceName, LoadOptionTypeBoot, SourceNumber);
  CHAR16 ParkName[LoadOptionNameLength];
  ParkedBootOptionName(ParkName, ParkNumber);
  return CopyOptionVariable(SourceName, &gEfiGlobalVariableGuid, ParkName, &PlatformSettingsVariableGuid);
}

EFI_STATUS RestoreParkedBootOption(UINTN Number) {
  CHAR16 ParkName[LoadOptionNameLength];
  ParkedBootOptionName(ParkName, Number);
  CHAR16 Name[LoadOptionNameLength];
  LoadOptionVariableName(Name, LoadOptionTypeBoot, Number);
  return CopyOptionVariable(ParkName, &PlatformSettingsVariableGuid, Name, &gEfiGlobalVariableGuid);
}
