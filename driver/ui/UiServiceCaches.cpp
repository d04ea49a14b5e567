/*
 * Clears the UI helpers' cached state through each owner's reset.
 */
#include "driver/ui/UiServiceCaches.h"

#include "driver/ui/DialogScope.h"
#include "driver/ui/SmmCommunication.h"

VOID ResetUiServiceCaches(VOID) {
  ResetDialogScope();
  ResetSmmCommunication();
}
