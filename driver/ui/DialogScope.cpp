/*
 * Forwards the begin and end of a dialog to an optional platform service through one cached
 * pointer.
 */
#include "driver/ui/DialogScope.h"

#include <qx/DialogServices.h>

#include "driver/lib/ProtocolLookup.h"

static QX_DIALOG_SCOPE_PROTOCOL *gDialogScope = NULL;

static QX_DIALOG_SCOPE_PROTOCOL *LocateDialogScope(VOID) {
  if (gDialogScope == NULL) {
    gDialogScope = static_cast<QX_DIALOG_SCOPE_PROTOCOL *>(LocateOptionalProtocol(&gDialogScopeProtocolGuid));
  }
  return gDialogScope;
}

VOID BeginDialog(const EFI_GUID *Guid) {
  QX_DIALOG_SCOPE_PROTOCOL *Scope = LocateDialogScope();
  if (Scope != NULL) {
    // The dialog is shown whether or not the platform heard.
    (VOID) Scope->BeginDialog(Guid);
  }
}

// Looks the service up separately from BeginDialog, so an end can be reported without its begin if
// the service appears while the dialog is open.
VOID EndDialog(const EFI_GUID *Guid) {
  QX_DIALOG_SCOPE_PROTOCOL *Scope = LocateDialogScope();
  if (Scope != NULL) {
    (VOID) Scope->EndDialog(Guid);
  }
}

VOID ResetDialogScope(VOID) { gDialogScope = NULL; }
