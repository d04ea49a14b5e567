/*
 * Turns a string id into text by choosing a language and then asking the HII string protocol for
 * the string in it. A GUID is first resolved to the handle of the first matching list;
 * GetLocalisedString then reads that list's languages, lets SelectBestLanguage pick one and
 * fetches the string. One call fetches in one language only, so the OrEnglish variants may run
 * that path a second time. Temporary buffers are freed on the way out, and only the text passes to
 * the caller.
 */
#include "driver/ui/HiiStrings.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"
#include "driver/lib/VariableRead.h"
#include "driver/ui/HiiPackageLists.h"
#include "driver/ui/LanguageSelection.h"

CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE HiiHandle) {
  EFI_HII_STRING_PROTOCOL *HiiString = gFirmwareContext.HiiString;
  if (HiiString == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  // With no buffer and size 0 the useful answer is the size needed; any other status, success
  // included, leaves nothing to read.
  if (HiiString->GetLanguages(HiiString, HiiHandle, NULL, &Size) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  CHAR8 *Languages = static_cast<CHAR8 *>(AllocateZeroPool(Size));
  if (Languages == NULL) {
    return NULL;
  }
  if (EFI_ERROR(HiiString->GetLanguages(HiiString, HiiHandle, Languages, &Size))) {
    FreePool(Languages);
    return NULL;
  }
  return Languages;
}

// PlatformLang as a NUL-terminated copy, or NULL when it is absent. The
// variable's bytes are outside data: a value stored without its NUL still
// ends where the variable does.
static CHAR8 *ReadPlatformLang(VOID) {
  UINTN Size = 0;
  VOID *Value = GetVariableAndSize(u"PlatformLang", &gEfiGlobalVariableGuid, &Size);
  if (Value == NULL) {
    return NULL;
  }
  UINTN TerminatedSize = 0;
  CHAR8 *Copy = NULL;
  // A value of 5 bytes gets a 6-byte zero-filled copy, so the last byte is a NUL whatever the
  // variable holds. If adding 1 overflows, Copy stays NULL and the variable counts as absent.
  if (SafeAddUintn(Size, 1, &TerminatedSize)) {
    Copy = static_cast<CHAR8 *>(AllocateZeroPool(TerminatedSize));
  }
  if (Copy != NULL) {
    CopyMem(Copy, Value, Size);
  }
  FreePool(Value);
  return Copy;
}

// GetString into a new buffer of the size the protocol asks for.
static CHAR16 *FetchString(const CHAR8 *Language, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  // HiiString is not checked here: GetLocalisedString gets this far only after
  // GetSupportedLanguages has found the protocol.
  EFI_HII_STRING_PROTOCOL *HiiString = gFirmwareContext.HiiString;
  // Scratch gives the size query a real address, while size 0 keeps the protocol from writing to
  // it.
  CHAR16 Scratch = 0;
  UINTN Size = 0;
  if (HiiString->GetString(HiiString, Language, HiiHandle, StringId, &Scratch, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  CHAR16 *String = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (String == NULL) {
    return NULL;
  }
  if (EFI_ERROR(HiiString->GetString(HiiString, Language, HiiHandle, StringId, String, &Size, NULL))) {
    FreePool(String);
    return NULL;
  }
  return String;
}

CHAR16 *GetLocalisedString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  CHAR8 *Supported = GetSupportedLanguages(HiiHandle);
  if (Supported == NULL) {
    return NULL;
  }
  CHAR8 *PlatformLang = ReadPlatformLang();
  // The list's own languages come last, so its first language is the
  // fallback when neither the caller nor PlatformLang matches.
  CHAR8 *Best = SelectBestLanguage(Supported, Language != NULL ? Language : "",
                                   PlatformLang != NULL ? PlatformLang : "", Supported, NULL);
  CHAR16 *String = Best != NULL ? FetchString(Best, HiiHandle, StringId) : NULL;
  FreePool(Supported);
  FreePool(PlatformLang);
  FreePool(Best);
  return String;
}

CHAR16 *GetLocalisedStringOrEnglish(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  CHAR16 *String = GetLocalisedString(HiiHandle, StringId, NULL);
  // The chosen language may lack the id. In the retry en-US is the first candidate, ahead of
  // PlatformLang.
  if (String == NULL) {
    String = GetLocalisedString(HiiHandle, StringId, "en-US");
  }
  return String;
}

// The first registered list with ListGuid, or NULL.
static EFI_HII_HANDLE FirstListWithGuid(const EFI_GUID *ListGuid) {
  if (ListGuid == NULL) {
    return NULL;
  }
  EFI_HII_HANDLE *Handles = FindHiiHandlesByListGuid(ListGuid);
  if (Handles == NULL) {
    return NULL;
  }
  // A non-NULL array for a given GUID holds at least one handle, so entry 0 can be read without a
  // check.
  EFI_HII_HANDLE First = Handles[0];
  FreePool(Handles);
  return First;
}

CHAR16 *GetListString(const EFI_GUID *ListGuid, EFI_STRING_ID StringId) {
  EFI_HII_HANDLE HiiHandle = FirstListWithGuid(ListGuid);
  return HiiHandle != NULL ? GetLocalisedString(HiiHandle, StringId, NULL) : NULL;
}

CHAR16 *GetListStringOrEnglish(const EFI_GUID *ListGuid, EFI_STRING_ID StringId) {
  EFI_HII_HANDLE HiiHandle = FirstListWithGuid(ListGuid);
  return HiiHandle != NULL ? GetLocalisedStringOrEnglish(HiiHandle, StringId) : NULL;
}
