#include "driver/bootopt/OrderRemovalBatch.h"

#include "driver/bootopt/LoadOptionOrder.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

VOID BeginOrderRemovals(ORDER_REMOVAL_BATCH *Batch, const CHAR16 *OrderName, UINTN Capacity) {
  ZeroMem(Batch, sizeof(*Batch));
  Batch->OrderName = OrderName;
  UINTN Bytes = 0;
  if (Capacity != 0 && SafeMultUintn(Capacity, sizeof(UINT16), &Bytes)) {
    Batch->Numbers = static_cast<UINT16 *>(AllocatePool(Bytes));
  }
  Batch->Capacity = Batch->Numbers != NULL ? Capacity : 0;
}

BOOLEAN QueueOrderRemoval(ORDER_REMOVAL_BATCH *Batch, UINTN Number) {
  if (Batch->Count < Batch->Capacity) {
    Batch->Numbers[Batch->Count++] = static_cast<UINT16>(Number);
    return TRUE;
  }
  // Best effort, as every removal of the refresh: the next one tries again.
  (VOID) RemoveFromOrder(Batch->OrderName, Number);
  return FALSE;
}

EFI_STATUS FinishOrderRemovals(ORDER_REMOVAL_BATCH *Batch) {
  EFI_STATUS Status =
      Batch->Count != 0 ? RemoveNumbersFromOrder(Batch->OrderName, Batch->Numbers, Batch->Count) : EFI_NOT_FOUND;
  if (Status == EFI_OUT_OF_RESOURCES) {
    // Without working memory for the one write, the removals happen as they
    // would have one at a time; the last write's status is the result.
    for (UINTN Index = 0; Index < Batch->Count; Index++) {
      Status = RemoveFromOrder(Batch->OrderName, Batch->Numbers[Index]);
    }
  }
  FreePool(Batch->Numbers);
  ZeroMem(Batch, sizeof(*Batch));
  return Status;
}
