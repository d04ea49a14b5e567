// Fetching a localised string by id from a registered string package list.
//
// Every string handed out is a NUL-terminated UCS-2 string in new zero-filled
// pool memory; the caller frees it with FreePool. NULL always means "no
// string": no HII protocols located, a list that is not registered, an id
// the chosen language lacks, or pool exhaustion. Nothing stays allocated on
// failure, and nothing is reported.
#pragma once

#include <uefi/Uefi.h>

// The languages of the list as the HII string protocol's GetLanguages forms
// them (ASCII tags separated by ';'), or NULL when no HII string protocol was
// located, the call fails or the buffer cannot be allocated.
// Caller frees with FreePool.
CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE HiiHandle);

// StringId in the best language of the list: SelectBestLanguage over the
// list's languages with the candidates Language (NULL counts as ""), the
// PlatformLang variable ("" when absent) and the list's own languages, so
// the list's first language (en-US) is the choice when nothing else matches.
CHAR16 *GetLocalisedString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);

// GetLocalisedString(HiiHandle, StringId, NULL), and when that yields NULL,
// the same id in "en-US".
CHAR16 *GetLocalisedStringOrEnglish(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

// GetLocalisedString(Handle, StringId, NULL) with the first registered list
// whose GUID is ListGuid; NULL when there is none (or ListGuid is NULL).
CHAR16 *GetListString(const EFI_GUID *ListGuid, EFI_STRING_ID StringId);

// The same list lookup, then GetLocalisedStringOrEnglish.
CHAR16 *GetListStringOrEnglish(const EFI_GUID *ListGuid, EFI_STRING_ID StringId);
