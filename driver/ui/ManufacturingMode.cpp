/*
 * Asks an optional platform service for the manufacturing mode and its record, locating the
 * service on each call instead of caching it.
 */
#include "driver/ui/ManufacturingMode.h"

#include <qx/DialogServices.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/ProtocolLookup.h"

static QX_MANUFACTURING_MODE_QUERY_PROTOCOL *LocateManufacturingModeQuery(VOID) {
  return static_cast<QX_MANUFACTURING_MODE_QUERY_PROTOCOL *>(LocateOptionalProtocol(&gManufacturingModeQueryGuid));
}

BOOLEAN IsManufacturingProgramMode(VOID) {
  QX_MANUFACTURING_MODE_QUERY_PROTOCOL *Query = LocateManufacturingModeQuery();
  return Query != NULL && Query->IsManufacturingMode() ? TRUE : FALSE;
}

EFI_STATUS GetManufacturingRecord(UINT8 *Record) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Cleared before the lookup, so a missing service leaves zeros in the caller's buffer and not
  // its old bytes.
  ZeroMem(Record, ManufacturingRecordSize);
  QX_MANUFACTURING_MODE_QUERY_PROTOCOL *Query = LocateManufacturingModeQuery();
  if (Query == NULL) {
    return EFI_NOT_FOUND;
  }
  return Query->GetManufacturingRecord(Record);
}
