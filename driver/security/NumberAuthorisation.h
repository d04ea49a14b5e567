// Authorisation by a number typed at the keyboard: the platform's
// secure-boot prompt shows texts of a string list and a number, and says
// whether the person typed it.
#pragma once

#include <uefi/Uefi.h>

// Shows the title TitleId, the prompt PromptId and LineCount lines (the
// string ids after LineCount, a variable argument list of UINTN) of the
// registered list ListGuid, each in the platform language or English, and
// asks for the number. A line whose text cannot be fetched is left out.
// Reserved1 and Reserved2 are handed to the prompt as they are.
// TRUE when the number was typed, or without a dialog when
// SkipInManufacturingMode is set and the machine is in manufacturing program
// mode. FALSE for LineCount 0, a NULL ListGuid, no prompt service or no pool.
BOOLEAN RequestNumberAuthorisation(BOOLEAN SkipInManufacturingMode, const EFI_GUID *ListGuid, EFI_STRING_ID TitleId,
                                   EFI_STRING_ID PromptId, UINT64 Reserved1, BOOLEAN Reserved2, UINTN LineCount, ...);
