// Values stored in the architected global variables: load-option attributes,
// OsIndications bits, BootOptionSupport, Key#### records, HwErrRecSupport.
#pragma once

#include <uefi/Base.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/RuntimeServices.h>

// ---------------------------------------------------------------------------
// Boot####, Driver####, SysPrep#### ... load options
// ---------------------------------------------------------------------------
inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
// Each attribute here except the category values is a single bit, so they combine with OR: 0x01 |
// 0x08 is an option that is active but hidden.
inline constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
inline constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
// Mask for a five-bit number in bits 8..12, not a set of flags. Mask first, then compare for
// equality: 0x00000101 & 0x1F00 gives 0x100, an application. The boot category is zero, so a plain
// AND test can never detect it.
inline constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001F00;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

#pragma pack(push, 1)
// Fixed head of a load option; followed by the NUL-terminated UCS-2
// Description, FilePathListLength bytes of device paths and optional data.
struct EFI_LOAD_OPTION {
  // Packing keeps the head at 6 bytes. With natural alignment it would be rounded up to 8, and the
  // description, which starts right behind it, would be read two bytes too late.
  UINT32 Attributes;
  // Counts the device path bytes alone. The optional data has no length of its own and is what
  // remains: a 100-byte option with a 12-byte description and 40 bytes of paths leaves 100 - 6 -
  // 12 - 40 = 42.
  UINT16 FilePathListLength;
};
#pragma pack(pop)
static_assert(sizeof(EFI_LOAD_OPTION) == 6, "EFI_LOAD_OPTION layout");
static_assert(offsetof(EFI_LOAD_OPTION, FilePathListLength) == 4, "EFI_LOAD_OPTION layout");

// ---------------------------------------------------------------------------
// OsIndications / OsIndicationsSupported
// ---------------------------------------------------------------------------
inline constexpr UINT64 EFI_OS_INDICATIONS_BOOT_TO_FW_UI = 0x0000000000000001ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_TIMESTAMP_REVOCATION = 0x0000000000000002ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED = 0x0000000000000004ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_FMP_CAPSULE_SUPPORTED = 0x0000000000000008ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_CAPSULE_RESULT_VAR_SUPPORTED = 0x0000000000000010ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_START_OS_RECOVERY = 0x0000000000000020ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_START_PLATFORM_RECOVERY = 0x0000000000000040ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_JSON_CONFIG_DATA_REFRESH = 0x0000000000000080ull;

// ---------------------------------------------------------------------------
// BootOptionSupport
// ---------------------------------------------------------------------------
inline constexpr UINT32 EFI_BOOT_OPTION_SUPPORT_KEY = 0x00000001;
inline constexpr UINT32 EFI_BOOT_OPTION_SUPPORT_APP = 0x00000002;
inline constexpr UINT32 EFI_BOOT_OPTION_SUPPORT_SYSPREP = 0x00000010;
// The count sits in bits 8..9, so it must be shifted down after masking: (0x313 & 0x300) >> 8 is
// 3.
inline constexpr UINT32 EFI_BOOT_OPTION_SUPPORT_COUNT = 0x00000300;  // mask: keys per Key#### (0-3)

// ---------------------------------------------------------------------------
// Key#### hot-key records
// ---------------------------------------------------------------------------
union EFI_BOOT_KEY_DATA {
  struct {
    UINT32 Revision : 8;
    UINT32 ShiftPressed : 1;
    UINT32 ControlPressed : 1;
    UINT32 AltPressed : 1;
    UINT32 LogoPressed : 1;
    UINT32 MenuPressed : 1;
    UINT32 SysReqPressed : 1;
    // Fills bits 14..29 so that the key count lands in the top two bits; changing any width here
    // moves the fields after it.
    UINT32 Reserved : 16;
    UINT32 InputKeyCount : 2;
  } Options;
  UINT32 PackedValue;
};
// Checks the total width only. The order of bit-fields is left to the compiler, which is why the
// masks below matter for stored data.
static_assert(sizeof(EFI_BOOT_KEY_DATA) == 4, "EFI_BOOT_KEY_DATA layout");

// The same fields as masks over PackedValue, for code that decodes stored bytes.
inline constexpr UINT32 EFI_KEY_OPTION_REVISION_MASK = 0x000000FFu;
// Example: Shift and Control with one key is 0x100 | 0x200 | (1 << 30) = 0x40000300.
inline constexpr UINT32 EFI_KEY_OPTION_SHIFT = 0x00000100u;
inline constexpr UINT32 EFI_KEY_OPTION_CONTROL = 0x00000200u;
inline constexpr UINT32 EFI_KEY_OPTION_ALT = 0x00000400u;
inline constexpr UINT32 EFI_KEY_OPTION_LOGO = 0x00000800u;
inline constexpr UINT32 EFI_KEY_OPTION_MENU = 0x00001000u;
inline constexpr UINT32 EFI_KEY_OPTION_SYSREQ = 0x00002000u;
inline constexpr UINT32 EFI_KEY_OPTION_INPUT_KEY_COUNT_SHIFT = 30;
// Mask, then shift by 30: 0x80000000 yields 2 keys.
inline constexpr UINT32 EFI_KEY_OPTION_INPUT_KEY_COUNT_MASK = 0xC0000000u;

#pragma pack(push, 1)
// Followed by InputKeyCount EFI_INPUT_KEY values.
struct EFI_KEY_OPTION {
  // Its InputKeyCount fixes the record size: with 4-byte EFI_INPUT_KEY values, two keys make 10 +
  // 2 * 4 = 18 bytes.
  EFI_BOOT_KEY_DATA KeyData;
  // CRC-32 of the load option that BootOption names; a mismatch means the option has changed since
  // the key was bound.
  UINT32 BootOptionCrc;
  // The number in the variable name, written as four hex digits: 0x001A refers to Boot001A.
  UINT16 BootOption;
};
#pragma pack(pop)
static_assert(sizeof(EFI_KEY_OPTION) == 10, "EFI_KEY_OPTION layout");
static_assert(offsetof(EFI_KEY_OPTION, BootOptionCrc) == 4, "EFI_KEY_OPTION layout");
static_assert(offsetof(EFI_KEY_OPTION, BootOption) == 8, "EFI_KEY_OPTION layout");

// ---------------------------------------------------------------------------
// HwErrRecSupport (UINT16) and the hardware error record variables
// ---------------------------------------------------------------------------
inline constexpr UINT16 HW_ERR_REC_SUPPORT_NONE = 0x0000;        // no persistent error records
inline constexpr UINT16 HW_ERR_REC_SUPPORT_PERSISTENT = 0x0001;  // HwErrRec#### are kept across resets

inline constexpr EFI_GUID gEfiHardwareErrorVariableGuid = {0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};
