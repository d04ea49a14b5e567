/*
 * Sends status codes to the firmware's status code protocol, optionally with a block of extended
 * data. ReportStatusWithData lays a header and the record out in one contiguous buffer, on the
 * stack or in pool, and passes it to ReportStatus. The protocol pointer is kept in
 * gFirmwareContext, so boot services are needed only until the first successful lookup.
 */
#include "driver/firmware/StatusReport.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

// FillStatusCodeData places the record at this offset, so the constant must equal the real header
// size: 2 + 2 + 16 = 20 bytes.
static_assert(sizeof(EFI_STATUS_CODE_DATA) == StatusCodeDataHeaderSize, "EFI_STATUS_CODE_DATA layout");

EFI_STATUS ReportStatus(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, EFI_STATUS_CODE_DATA *Data) {
  // The mask drops the severity bits, so EFI_ERROR_CODE | EFI_ERROR_MINOR still counts as an error
  // code; the protocol receives the unmasked Type.
  UINT32 Kind = Type & EFI_STATUS_CODE_TYPE_MASK;
  if (Kind != EFI_PROGRESS_CODE && Kind != EFI_ERROR_CODE) {
    return EFI_UNSUPPORTED;
  }
  if (gFirmwareContext.StatusCode == NULL) {
    if (gBS == NULL || gBS->LocateProtocol == NULL) {
      return EFI_UNSUPPORTED;
    }
    VOID *Interface = NULL;
    EFI_STATUS Status = gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, NULL, &Interface);
    if (EFI_ERROR(Status) || Interface == NULL) {
      return EFI_UNSUPPORTED;
    }
    gFirmwareContext.StatusCode = static_cast<EFI_STATUS_CODE_RUNTIME_PROTOCOL *>(Interface);
  }
  return gFirmwareContext.StatusCode->ReportStatusCode(Type, Value, 0, &BdsDriverGuid, Data);
}

static VOID FillStatusCodeData(EFI_STATUS_CODE_DATA *Header, const VOID *Record, UINTN RecordSize) {
  Header->HeaderSize = static_cast<UINT16>(StatusCodeDataHeaderSize);
  Header->Size = static_cast<UINT16>(RecordSize);
  CopyGuid(&Header->Type, &SetVariableFailureDataGuid);
  if (RecordSize != 0) {
    CopyMem(reinterpret_cast<UINT8 *>(Header) + StatusCodeDataHeaderSize, Record, RecordSize);
  }
}

EFI_STATUS ReportStatusWithData(const VOID *Record, UINTN RecordSize) {
  if (Record == NULL && RecordSize != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (RecordSize <= StatusCodeMaxStackRecordSize) {
    // 512 / 8 = 64 elements. Using UINT64 aligns the buffer for the header, and 20 header bytes
    // leave room for a record of at most 492.
    UINT64 StackBuffer[StatusCodeStackBufferSize / sizeof(UINT64)];
    EFI_STATUS_CODE_DATA *Header = reinterpret_cast<EFI_STATUS_CODE_DATA *>(StackBuffer);
    FillStatusCodeData(Header, Record, RecordSize);
    return ReportStatus(EFI_ERROR_CODE, BdsVariableWriteFailed, Header);
  }

  if (gBS == NULL || gBS->AllocatePool == NULL || gBS->FreePool == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Pool allocation is not allowed above TPL_NOTIFY; the only way to learn
  // the current level is to raise and restore at once.
  EFI_TPL CurrentTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(CurrentTpl);
  if (CurrentTpl > TPL_NOTIFY) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN BufferSize = 0;
  // A wrapped sum would allocate a tiny buffer that the record copy then overruns.
  if (!SafeAddUintn(RecordSize, StatusCodeDataHeaderSize, &BufferSize)) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS_CODE_DATA *Header = static_cast<EFI_STATUS_CODE_DATA *>(AllocatePool(BufferSize));
  if (Header == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FillStatusCodeData(Header, Record, RecordSize);
  EFI_STATUS Status = ReportStatus(EFI_ERROR_CODE, BdsVariableWriteFailed, Header);
  FreePool(Header);
  return Status;
}
