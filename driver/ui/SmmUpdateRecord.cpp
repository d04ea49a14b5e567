/*
 * Borrows an SMM region buffer for one request and copies the answer out before the regions are
 * released.
 */
#include "driver/ui/SmmUpdateRecord.h"

#include <qx/FirmwareUpdate.h>

#include "driver/lib/BaseMemory.h"
#include "driver/ui/SmmCommunication.h"
#include "driver/ui/SmmRegion.h"

EFI_STATUS SmmRequestUpdateRecord(UINT8 *Record) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Record, UpdateRecordSize);
  VOID *Answer = NULL;
  EFI_STATUS Status = SmmRegionAllocate(UpdateRecordSize, &Answer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ZeroMem(Answer, UpdateRecordSize);
  UINTN Size = UpdateRecordSize;
  if (EFI_ERROR(SmmRequestRecord(&PlatformUpdateRecordGuid, Answer, &Size))) {
    Status = EFI_NOT_FOUND;
  } else {
    // Size now holds the service's count; the clamp keeps a larger one from overrunning Record,
    // and a shorter answer leaves zeros behind it.
    CopyMem(Record, Answer, Size < UpdateRecordSize ? Size : UpdateRecordSize);
  }
  SmmRegionReset();
  return Status;
}
