/*
 * Writes UEFI variables and turns a failed write into a status code report. The failure path packs
 * the arguments and the failing status into one pool buffer, passes it to ReportStatusWithData and
 * frees it again. The caller sees only the status of the write, whatever happens to the report.
 */
#include "driver/firmware/VariableReport.h"

#include "driver/firmware/StatusReport.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

static VOID ReportFailedWrite(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data, EFI_STATUS SetStatus) {
  UINTN NameSize = 0;
  UINTN RecordSize = 0;
  // Each step is checked because the sum sizes the buffer that the copies below fill. A
  // 4-character name takes 4 * 2 + 2 = 10 bytes, so with 6 data bytes the record is 48 + 10 + 6 =
  // 64. A NULL name has length 0 and still takes 2 bytes for its NUL.
  if (!SafeMultUintn(StrLen(Name), sizeof(CHAR16), &NameSize) || !SafeAddUintn(NameSize, sizeof(CHAR16), &NameSize) ||
      !SafeAddUintn(sizeof(SetVariableFailureRecord), NameSize, &RecordSize) ||
      !SafeAddUintn(RecordSize, DataSize, &RecordSize)) {
    return;
  }
  // Zero-filled because Reserved is never assigned and the GUID may be absent.
  UINT8 *Record = static_cast<UINT8 *>(AllocateZeroPool(RecordSize));
  if (Record == NULL) {
    return;
  }
  SetVariableFailureRecord *Fixed = reinterpret_cast<SetVariableFailureRecord *>(Record);
  if (VendorGuid != NULL) {
    CopyGuid(&Fixed->VendorGuid, VendorGuid);
  }
  Fixed->NameSize = NameSize;
  Fixed->DataSize = DataSize;
  Fixed->SetStatus = SetStatus;
  Fixed->Attributes = Attributes;
  // A NULL name or data (a write SetVariable refused) leaves zeros in place.
  if (Name != NULL) {
    CopyMem(Record + sizeof(SetVariableFailureRecord), Name, NameSize);
  }
  if (Data != NULL && DataSize != 0) {
    CopyMem(Record + sizeof(SetVariableFailureRecord) + NameSize, Data, DataSize);
  }
  // A report that cannot be sent has nowhere else to go.
  (VOID) ReportStatusWithData(Record, RecordSize);
  FreePool(Record);
}

EFI_STATUS SetVariableAndReportOnError(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                       UINTN DataSize, const VOID *Data) {
  EFI_STATUS Status = gRT->SetVariable(Name, VendorGuid, Attributes, DataSize, Data);
  // EFI_ERROR is false for warning codes, so those are returned without a report.
  if (EFI_ERROR(Status)) {
    ReportFailedWrite(Name, VendorGuid, Attributes, DataSize, Data, Status);
  }
  return Status;
}

EFI_STATUS SetGlobalVariableAndReportOnError(const CHAR16 *Name, UINTN DataSize, const VOID *Data) {
  return SetVariableAndReportOnError(Name, &gEfiGlobalVariableGuid, GlobalVariableAttributes, DataSize, Data);
}
