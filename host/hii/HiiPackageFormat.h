#pragma once
// Byte layout of HII package lists, packages and string blocks (UEFI
// specification, Human Interface Infrastructure), as the host's database
// reads them.

#include <cstddef>
#include <cstdint>

namespace qx::host::hii {

// EFI_HII_PACKAGE_LIST_HEADER: PackageListGuid, then the UINT32 PackageLength
// of the whole list (header and END package included).
inline constexpr size_t kPackageListHeaderSize = 20;
// EFI_HII_PACKAGE_HEADER: a UINT32 of Length (bits 0..23) and Type (24..31).
inline constexpr size_t kPackageHeaderSize = 4;
inline constexpr size_t kMaxPackageLength = 0xFFFFFF;

inline constexpr uint8_t kPackageTypeAll = 0x00;
inline constexpr uint8_t kPackageTypeGuid = 0x01;
inline constexpr uint8_t kPackageTypeStrings = 0x04;
inline constexpr uint8_t kPackageTypeDevicePath = 0x08;
inline constexpr uint8_t kPackageTypeEnd = 0xDF;
// A GUID package: its header, then the GUID that ListPackageLists filters on.
inline constexpr size_t kGuidPackageMinimumSize = kPackageHeaderSize + 16;

// EFI_HII_STRING_PACKAGE_HDR up to Language: Header, HdrSize,
// StringInfoOffset, LanguageWindow[16], LanguageName.
inline constexpr size_t kStringPackageLanguageNameOffset = 44;
inline constexpr size_t kStringPackageFixedHeaderSize = 46;

// String information block types.
inline constexpr uint8_t kSibtEnd = 0x00;
inline constexpr uint8_t kSibtStringScsu = 0x10;
inline constexpr uint8_t kSibtStringScsuFont = 0x11;
inline constexpr uint8_t kSibtStringsScsu = 0x12;
inline constexpr uint8_t kSibtStringsScsuFont = 0x13;
inline constexpr uint8_t kSibtStringUcs2 = 0x14;
inline constexpr uint8_t kSibtStringUcs2Font = 0x15;
inline constexpr uint8_t kSibtStringsUcs2 = 0x16;
inline constexpr uint8_t kSibtStringsUcs2Font = 0x17;
inline constexpr uint8_t kSibtDuplicate = 0x20;
inline constexpr uint8_t kSibtSkip2 = 0x22;
inline constexpr uint8_t kSibtSkip1 = 0x21;
inline constexpr uint8_t kSibtExt1 = 0x30;
inline constexpr uint8_t kSibtExt2 = 0x31;
inline constexpr uint8_t kSibtExt4 = 0x32;

}  // namespace qx::host::hii
