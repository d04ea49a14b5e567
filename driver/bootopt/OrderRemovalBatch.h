// Numbers one step of the boot-option code takes out of one order variable,
// collected while the step runs and removed together when it ends, so that
// pruning many stale numbers costs one flash write of the order and one of
// QX_UefiBootOrder instead of two per number. The final content is what the
// removals one at a time would have left (RemoveNumbersFromOrder): removing
// first occurrences does not depend on the order in which it is done.
//
// A step may batch its removals only while nothing it does in between reads
// the order variable.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

struct ORDER_REMOVAL_BATCH {
  const CHAR16 *OrderName;
  UINT16 *Numbers;  // NULL when no memory could be had: every removal then happens at once
  UINTN Count;
  UINTN Capacity;
};

// Starts a batch of at most Capacity removals from order variable OrderName.
VOID BeginOrderRemovals(ORDER_REMOVAL_BATCH *Batch, const CHAR16 *OrderName, UINTN Capacity);

// RemoveFromOrder(Batch->OrderName, Number), put off until
// FinishOrderRemovals; done at once when the batch has no room for it.
// TRUE when it was put off.
BOOLEAN QueueOrderRemoval(ORDER_REMOVAL_BATCH *Batch, UINTN Number);

// Removes the numbers put off, in one write of the order and one of
// QX_UefiBootOrder (one at a time when that write's working memory cannot be
// had), and frees the batch. EFI_NOT_FOUND when there were none or the order
// lists none of them; otherwise the status of the (last) order write.
BDS_NODISCARD EFI_STATUS FinishOrderRemovals(ORDER_REMOVAL_BATCH *Batch);
