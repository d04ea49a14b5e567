// The in-memory load-option record that the boot-option array is made of,
// and its lifecycle. A record owns Description, FilePath and OptionalData
// from InitializeLoadOption until FreeLoadOption.
#pragma once

#include <stddef.h>

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// OptionNumber of a record that has no Boot####/Driver#### number yet.
inline constexpr UINTN LoadOptionNumberUnassigned = 0x10000;

// OptionType values; LoadOptionTypeMax and above are invalid.
inline constexpr UINT32 LoadOptionTypeBoot = 0;
inline constexpr UINT32 LoadOptionTypeDriver = 1;
inline constexpr UINT32 LoadOptionTypeMax = 2;

// GroupFlags bits (the first half of the stored trailer).
inline constexpr UINT32 BOOT_GROUP_MEMBER = 0x1;
inline constexpr UINT32 BOOT_GROUP_SKIP = 0x2;
inline constexpr UINT32 BOOT_OPTION_MERGED = 0x4;
inline constexpr UINT32 BOOT_DEVICE_CLASS_MASK = 0x7F8;
inline constexpr UINT32 BOOT_DEVICE_CLASS_REMOVABLE = 0x8;
inline constexpr UINT32 BOOT_DEVICE_CLASS_FIXED = 0x10;
inline constexpr UINT32 BOOT_GROUP_KEY_SHIFT = 11;
inline constexpr UINT32 BOOT_GROUP_KEY_MASK = 0xFFFFu << BOOT_GROUP_KEY_SHIFT;
inline constexpr UINT32 BOOT_OPTION_EXCLUDED = 1u << 27;

// Second half of the trailer, stored as the bytes 49 53 58 51.
inline constexpr UINT32 LoadOptionTrailerTag = 0x51585349;

// Size of the trailer that follows the optional data in a stored option.
inline constexpr UINTN LoadOptionTrailerSize = 8;

struct BDS_LOAD_OPTION {
  UINTN OptionNumber;                  // #### of Boot####/Driver####, or LoadOptionNumberUnassigned
  UINT32 OptionType;                   // LoadOptionTypeBoot or LoadOptionTypeDriver
  UINT32 Attributes;                   // LOAD_OPTION_* attributes
  CHAR16 *Description;                 // owned, NUL-terminated
  EFI_DEVICE_PATH_PROTOCOL *FilePath;  // owned
  UINT8 *OptionalData;                 // owned, NULL exactly when OptionalDataSize is 0
  UINT32 OptionalDataSize;
  UINT32 GroupFlags;  // trailer: BOOT_GROUP_* / BOOT_OPTION_* bits
  UINT32 TrailerTag;  // trailer: LoadOptionTrailerTag once initialised or written
  UINT8 IsBootNext;   // 1 when the number was BootNext as the array was built
  EFI_STATUS Status;  // result of the last boot attempt
  CHAR16 *ExitData;   // exit data of StartImage (not owned by the record's lifecycle)
  UINTN ExitDataSize;
};
static_assert(offsetof(BDS_LOAD_OPTION, OptionNumber) == 0, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, OptionType) == 8, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, Attributes) == 12, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, Description) == 16, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, FilePath) == 24, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, OptionalData) == 32, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, OptionalDataSize) == 40, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, GroupFlags) == 44, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, TrailerTag) == 48, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, IsBootNext) == 52, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, Status) == 56, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, ExitData) == 64, "BDS_LOAD_OPTION layout");
static_assert(offsetof(BDS_LOAD_OPTION, ExitDataSize) == 72, "BDS_LOAD_OPTION layout");
static_assert(sizeof(BDS_LOAD_OPTION) == 80, "BDS_LOAD_OPTION layout");

// Fills Entry from the arguments, with its own pool copies of Description
// (with its NUL), FilePath and OptionalData. Trailer, when given, is the 8
// stored trailer bytes (GroupFlags, then tag, little-endian); TrailerTag is
// LoadOptionTrailerTag afterwards in every case.
//  - EFI_INVALID_PARAMETER: Entry, Description or FilePath is NULL, FilePath
//    is not a valid device path, or exactly one of OptionalData and
//    OptionalDataSize is NULL/zero. Entry is left unchanged.
//  - EFI_OUT_OF_RESOURCES: a copy could not be allocated; Entry is zeroed
//    and holds no buffer.
// The caller releases the copies with FreeLoadOption.
BDS_NODISCARD EFI_STATUS InitializeLoadOption(BDS_LOAD_OPTION *Entry, UINTN Number, UINT32 Type, UINT32 Attributes,
                                              const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                              const UINT8 *OptionalData, UINT32 OptionalDataSize, const UINT8 *Trailer);

// Frees Description, FilePath and OptionalData and sets them to NULL.
// ExitData is not touched. A NULL Entry is ignored.
VOID FreeLoadOption(BDS_LOAD_OPTION *Entry);
