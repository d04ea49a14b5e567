// The stored form of a load option: the UEFI load-option layout followed by
// an 8-byte trailer of this system's own. All integers little-endian, no
// alignment:
//
//   0          4  Attributes
//   4          2  FilePathListLength (L)
//   6          D  Description, UCS-2 with its NUL
//   6+D        L  FilePathList
//   6+D+L      N  OptionalData
//   6+D+L+N    4  GroupFlags           } trailer; to other components simply
//   10+D+L+N   4  LoadOptionTrailerTag } the last 8 bytes of the optional data
//
// On reading, the trailer is recognised by its tag alone: the last 4 bytes
// equal the tag and at least 8 bytes follow the file path list.
#pragma once

#include <stddef.h>

#include <uefi/GlobalVariable.h>
#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"
#include "driver/lib/BdsCompiler.h"

// The fixed head is EFI_LOAD_OPTION; the trailer is this system's own.
#pragma pack(push, 1)
struct LOAD_OPTION_TRAILER {
  UINT32 GroupFlags;
  UINT32 Tag;
};
#pragma pack(pop)
static_assert(sizeof(LOAD_OPTION_TRAILER) == LoadOptionTrailerSize, "load option trailer layout");
static_assert(offsetof(LOAD_OPTION_TRAILER, Tag) == 4, "load option trailer layout");

// Attributes of every Boot####, Driver#### and order variable written here:
// non-volatile, boot-service and runtime access.
inline constexpr UINT32 LoadOptionVariableAttributes = 0x7;

// TRUE when Data (Size bytes) is a well-formed stored load option: more than
// 6 bytes; a description NUL-terminated within the data; a non-zero
// FilePathListLength L with 6 + D + L within Size; and a file path list whose
// nodes (none of Length 0, each header and node inside L) reach an
// end-of-path node within L. Reads nothing outside Data[0..Size).
BOOLEAN IsValidLoadOptionData(const UINT8 *Data, UINTN Size);

// Writes Entry as Boot#### (LoadOptionTypeBoot) or Driver#### of the low 16
// bits of OptionNumber, attributes 0x7, with the trailer (GroupFlags and the
// tag); sets Entry->TrailerTag to LoadOptionTrailerTag. A NULL Description is
// written as the empty string.
//  - EFI_INVALID_PARAMETER: Entry NULL, OptionNumber unassigned, OptionType
//    invalid, FilePath NULL or not valid, OptionalData NULL with a non-zero
//    size, or a file path longer than 0xFFFF bytes;
//  - EFI_OUT_OF_RESOURCES: no buffer for the data; nothing is written;
//  - otherwise the SetVariable status.
BDS_NODISCARD EFI_STATUS LoadOptionToVariable(BDS_LOAD_OPTION *Entry);

// Reads variable Name of VendorGuid and parses it into Entry (which then owns
// its copies; release with FreeLoadOption). The number comes from the name
// (LoadOptionNumberFromName), the type from its first letter.
//  - EFI_INVALID_PARAMETER: Name or VendorGuid NULL, the data is not valid
//    (IsValidLoadOptionData, or a file path that is not a valid device path
//    within its list), or Entry NULL;
//  - EFI_NOT_FOUND: the variable does not exist;
//  - EFI_OUT_OF_RESOURCES: the pool is exhausted;
//  - any other read error unchanged.
// Entry is written only on success, or zeroed by a failed InitializeLoadOption.
BDS_NODISCARD EFI_STATUS VariableToLoadOption(const CHAR16 *Name, BDS_LOAD_OPTION *Entry, const EFI_GUID *VendorGuid);

// Zeroes Entry (when not NULL), then VariableToLoadOption of "Boot####" for
// Number in the global namespace, with the same results.
BDS_NODISCARD EFI_STATUS LoadBootOptionByNumber(UINTN Number, BDS_LOAD_OPTION *Entry);
