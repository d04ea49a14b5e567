#include "driver/bootopt/ParkedBootOption.h"

#include "driver/bootopt/LoadOption.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/firmware/VariableReport.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformVariables.h"

EFI_STATUS ParkBootOption(UINTN SourceNumber, UINTN ParkNumber) {
  CHAR16 SourceName[LoadOptionNameLength];
  LoadOptionVariableName(SourceName, LoadOptionTypeBoot, SourceNumber);
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariable(SourceName, &gEfiGlobalVariableGuid, &Data, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 ParkName[LoadOptionNameLength];
  ParkedBootOptionName(ParkName, ParkNumber);
  Status = SetVariableAndReportOnError(ParkName, &PlatformSettingsVariableGuid, LoadOptionVariableAttributes, Size, Data);
  FreePool(Data);
  return Status;
}
