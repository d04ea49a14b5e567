// HII string protocol: strings of the string packages of a package list, by
// language and string id.
#pragma once

#include <uefi/Base.h>
#include <uefi/HiiPackage.h>

// Declares access to the strings held in HII package lists, where a string is named by a package
// list handle, a string id and a language. NewString hands out the id, and GetString and SetString
// then use it with a language to read or replace the text. The language queries tell a caller
// which languages it may ask for.
inline constexpr EFI_GUID gEfiHiiStringProtocolGuid = {0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};

struct EFI_HII_STRING_PROTOCOL;

// The new id is valid across the languages of the list; add translations with SetString under the
// same id.
typedef EFI_STATUS(EFIAPI* EFI_HII_NEW_STRING)(IN CONST EFI_HII_STRING_PROTOCOL* This,
                                                IN EFI_HII_HANDLE PackageList, OUT EFI_STRING_ID* StringId,
                                                IN CONST CHAR8* Language,
                                                IN CONST CHAR16* LanguageName OPTIONAL,
                                                IN CONST EFI_STRING String,
                                                IN CONST EFI_FONT_INFO* StringFontInfo OPTIONAL);
// Language comes before PackageList here, the reverse of SetString. StringSize counts bytes
// including the terminator, so "Boot" needs (4 + 1) * 2 = 10. If it is too small, the call reports
// the needed size and can be repeated.
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_STRING)(IN CONST EFI_HII_STRING_PROTOCOL* This, IN CONST CHAR8* Language,
                                                IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId,
                                                OUT EFI_STRING String, IN OUT UINTN* StringSize,
                                                OUT EFI_FONT_INFO** StringFontInfo OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_HII_SET_STRING)(IN CONST EFI_HII_STRING_PROTOCOL* This,
                                                IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId,
                                                IN CONST CHAR8* Language, IN CONST EFI_STRING String,
                                                IN CONST EFI_FONT_INFO* StringFontInfo OPTIONAL);
// Languages receives one ASCII string of codes separated by semicolons, and the size includes its
// terminating null.
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_LANGUAGES)(IN CONST EFI_HII_STRING_PROTOCOL* This,
                                                   IN EFI_HII_HANDLE PackageList, IN OUT CHAR8* Languages,
                                                   IN OUT UINTN* LanguagesSize);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_2ND_LANGUAGES)(IN CONST EFI_HII_STRING_PROTOCOL* This,
                                                       IN EFI_HII_HANDLE PackageList,
                                                       IN CONST CHAR8* PrimaryLanguage,
                                                       IN OUT CHAR8* SecondaryLanguages,
                                                       IN OUT UINTN* SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 40, "EFI_HII_STRING_PROTOCOL layout");
// Three 8-byte pointers precede GetLanguages, hence offset 24.
static_assert(offsetof(EFI_HII_STRING_PROTOCOL, GetLanguages) == 24, "EFI_HII_STRING_PROTOCOL layout");
