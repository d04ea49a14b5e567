// Base types, status codes and helpers of the UEFI/PI ABI, shared by the
// freestanding driver and the hosted simulator. Only <stdint.h>/<stddef.h>.
#pragma once

#include <stddef.h>
#include <stdint.h>

// x86-64 firmware calling convention, so the driver can be built as a PE32+
// image and run unchanged.
#define EFIAPI __attribute__((ms_abi))

#define IN
#define OUT
#define OPTIONAL
// The direction markers IN, OUT and OPTIONAL expand to nothing, but this one becomes a real const,
// so leaving it out of a prototype changes the pointer type.
#define CONST const

// <stddef.h> already gives a NULL that converts like nullptr in C++.
#ifndef NULL
#define NULL nullptr
#endif

typedef uint8_t UINT8;
typedef int8_t INT8;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint64_t UINT64;
typedef int64_t INT64;
// UINTN and INTN are fixed at 64 bits instead of following the target. The assertion below ties
// them to pointer size, so a 32-bit build stops at compile time instead of giving tables the wrong
// layout.
typedef uint64_t UINTN;
typedef int64_t INTN;
// One byte that can hold any value from 0 to 255, unlike C++ bool. A flag holding 2 counts as true
// in a condition but does not equal TRUE, so test it directly.
typedef unsigned char BOOLEAN;
typedef char CHAR8;
// A distinct 2-byte type that matches u"..." literals. wchar_t would not do, since it is 4 bytes
// wide on many hosted targets.
typedef char16_t CHAR16;
typedef void VOID;

static_assert(sizeof(UINTN) == sizeof(void*), "UINTN must be pointer-sized");
static_assert(sizeof(BOOLEAN) == 1 && sizeof(CHAR16) == 2, "BOOLEAN/CHAR16 width");

#ifndef TRUE
// The cast gives the macro the one-byte BOOLEAN type instead of int. The guard leaves a definition
// from an earlier header in place.
#define TRUE ((BOOLEAN)1)
#endif
#ifndef FALSE
#define FALSE ((BOOLEAN)0)
#endif

inline constexpr UINT8 MAX_UINT8 = 0xFF;
inline constexpr UINT16 MAX_UINT16 = 0xFFFF;
inline constexpr UINT32 MAX_UINT32 = 0xFFFFFFFFu;
inline constexpr UINT64 MAX_UINT64 = 0xFFFFFFFFFFFFFFFFull;
inline constexpr UINTN MAX_UINTN = MAX_UINT64;
inline constexpr INT8 MAX_INT8 = 0x7F;
inline constexpr INT16 MAX_INT16 = 0x7FFF;
inline constexpr INT32 MAX_INT32 = 0x7FFFFFFF;
inline constexpr INT64 MAX_INT64 = 0x7FFFFFFFFFFFFFFFll;
inline constexpr INTN MAX_INTN = MAX_INT64;
// Bit 63, the top bit of UINTN. The status helpers further down use it as the flag that separates
// errors from success and warnings.
inline constexpr UINTN MAX_BIT = 0x8000000000000000ull;
// The full 64-bit range, not the highest address that a given processor or memory map can really
// use.
inline constexpr UINTN MAX_ADDRESS = MAX_UINTN;

// A plain alias of UINTN, so the compiler does not object when a size or count is passed where a
// status is expected, or the reverse.
typedef UINTN EFI_STATUS;
// Handles and events are both opaque VOID pointers. The compiler therefore accepts one in place of
// the other, and argument order has to be checked by eye.
typedef VOID* EFI_HANDLE;
typedef VOID* EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
// Addresses are integers here, not pointers. Code has to cast before it dereferences one, and the
// width stays 64 bits.
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// ---------------------------------------------------------------------------
// GUID
// ---------------------------------------------------------------------------
struct EFI_GUID {
  // The first three fields are integers, so on x86-64 their bytes lie in memory in reverse of the
  // written order: a Data1 of 0xA9878BEC is stored as EC 8B 87 A9. Data4 is a byte array and keeps
  // its written order.
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID layout");
static_assert(offsetof(EFI_GUID, Data4) == 8, "EFI_GUID layout");

// Takes references, so compare dereferenced GUIDs; == between two EFI_GUID pointers compares
// addresses. Being constexpr, it also works in static_assert. This header defines no matching !=,
// which C++20 derives from == but earlier standards do not.
constexpr bool operator==(const EFI_GUID& A, const EFI_GUID& B) {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3) {
    return false;
  }
  // Built-in == on two arrays would compare their addresses, so the eight bytes are compared one
  // at a time.
  for (int Index = 0; Index < 8; Index++) {
    if (A.Data4[Index] != B.Data4[Index]) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------
struct EFI_TIME {
  UINT16 Year;        // 1900 - 9999
  UINT8 Month;        // 1 - 12
  UINT8 Day;          // 1 - 31
  UINT8 Hour;         // 0 - 23
  UINT8 Minute;       // 0 - 59
  UINT8 Second;       // 0 - 59
  // Fills offset 7: Year takes 2 bytes and the next five fields 1 each, so this byte brings
  // Nanosecond to offset 8.
  UINT8 Pad1;
  UINT32 Nanosecond;  // 0 - 999,999,999
  INT16 TimeZone;     // -1440 to 1440 or EFI_UNSPECIFIED_TIMEZONE
  // A bit mask of the EFI_TIME_*DAYLIGHT values below, not a boolean; both bits together give
  // 0x03.
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME layout");
static_assert(offsetof(EFI_TIME, Nanosecond) == 8, "EFI_TIME layout");
static_assert(offsetof(EFI_TIME, TimeZone) == 12, "EFI_TIME layout");
static_assert(offsetof(EFI_TIME, Daylight) == 14, "EFI_TIME layout");

inline constexpr UINT8 EFI_TIME_ADJUST_DAYLIGHT = 0x01;
inline constexpr UINT8 EFI_TIME_IN_DAYLIGHT = 0x02;
// Equals 2047, which lies outside the -1440 to 1440 range of TimeZone and so cannot be mistaken
// for a real offset in minutes.
inline constexpr INT16 EFI_UNSPECIFIED_TIMEZONE = 0x07FF;

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  // The fields end at byte 9. The compiler adds three bytes of tail padding for the UINT32
  // alignment, which gives the asserted size of 12.
  BOOLEAN SetsToZero;
};
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12, "EFI_TIME_CAPABILITIES layout");

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------
enum EFI_MEMORY_TYPE : UINT32 {
  EfiReservedMemoryType = 0,
  EfiLoaderCode = 1,
  EfiLoaderData = 2,
  EfiBootServicesCode = 3,
  EfiBootServicesData = 4,
  // Runtime code and data stay reserved for the firmware after ExitBootServices, so an operating
  // system must not reuse these two types as free memory.
  EfiRuntimeServicesCode = 5,
  EfiRuntimeServicesData = 6,
  EfiConventionalMemory = 7,
  EfiUnusableMemory = 8,
  EfiACPIReclaimMemory = 9,
  EfiACPIMemoryNVS = 10,
  EfiMemoryMappedIO = 11,
  EfiMemoryMappedIOPortSpace = 12,
  EfiPalCode = 13,
  EfiPersistentMemory = 14,
  EfiUnacceptedMemoryType = 15,
  // A bound, not a memory type: the standard values run from 0 to 15, so a range check is Type <
  // EfiMaxMemoryType.
  EfiMaxMemoryType = 16,
};
static_assert(sizeof(EFI_MEMORY_TYPE) == 4, "EFI_MEMORY_TYPE width");

// Ranges reserved for OEM and OS loader memory types.
inline constexpr UINT32 EFI_MEMORY_TYPE_OEM_RESERVED_MIN = 0x70000000u;
// The OEM range ends right where the OS range begins, at 0x80000000. Values from 16 up to
// 0x6FFFFFFF belong to neither range nor to the enumerators above.
inline constexpr UINT32 EFI_MEMORY_TYPE_OEM_RESERVED_MAX = 0x7FFFFFFFu;
inline constexpr UINT32 EFI_MEMORY_TYPE_OS_RESERVED_MIN = 0x80000000u;
inline constexpr UINT32 EFI_MEMORY_TYPE_OS_RESERVED_MAX = 0xFFFFFFFFu;

// Decides how AllocatePages reads the incoming address: ignored for AllocateAnyPages, an upper
// limit for AllocateMaxAddress, the exact start for AllocateAddress. MaxAllocateType is just the
// bound.
enum EFI_ALLOCATE_TYPE : UINT32 {
  AllocateAnyPages = 0,
  AllocateMaxAddress = 1,
  AllocateAddress = 2,
  MaxAllocateType = 3,
};
static_assert(sizeof(EFI_ALLOCATE_TYPE) == 4, "EFI_ALLOCATE_TYPE width");

struct EFI_MEMORY_DESCRIPTOR {
  // Held as a raw UINT32 so that OEM and OS types fit without a cast. Four bytes of implicit
  // padding follow, which puts PhysicalStart at offset 8.
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  // Counted in 4 KiB pages, so the first address past the range is PhysicalStart +
  // EFI_PAGES_TO_SIZE(NumberOfPages).
  UINT64 NumberOfPages;
  UINT64 Attribute;
};
// Step through a memory map by the DescriptorSize that GetMemoryMap returns, not by this 40,
// because firmware may use larger descriptors.
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40, "EFI_MEMORY_DESCRIPTOR layout");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8, "EFI_MEMORY_DESCRIPTOR layout");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, VirtualStart) == 16, "EFI_MEMORY_DESCRIPTOR layout");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24, "EFI_MEMORY_DESCRIPTOR layout");
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, Attribute) == 32, "EFI_MEMORY_DESCRIPTOR layout");

inline constexpr UINT32 EFI_MEMORY_DESCRIPTOR_VERSION = 1;

// Memory attribute bits of EFI_MEMORY_DESCRIPTOR.Attribute.
inline constexpr UINT64 EFI_MEMORY_UC = 0x0000000000000001ull;
// The attributes are separate bits, so one descriptor can carry several at once. Test them with &,
// not with ==.
inline constexpr UINT64 EFI_MEMORY_WC = 0x0000000000000002ull;
inline constexpr UINT64 EFI_MEMORY_WT = 0x0000000000000004ull;
inline constexpr UINT64 EFI_MEMORY_WB = 0x0000000000000008ull;
inline constexpr UINT64 EFI_MEMORY_UCE = 0x0000000000000010ull;
inline constexpr UINT64 EFI_MEMORY_WP = 0x0000000000001000ull;
inline constexpr UINT64 EFI_MEMORY_RP = 0x0000000000002000ull;
inline constexpr UINT64 EFI_MEMORY_XP = 0x0000000000004000ull;
inline constexpr UINT64 EFI_MEMORY_NV = 0x0000000000008000ull;
inline constexpr UINT64 EFI_MEMORY_MORE_RELIABLE = 0x0000000000010000ull;
inline constexpr UINT64 EFI_MEMORY_RO = 0x0000000000020000ull;
inline constexpr UINT64 EFI_MEMORY_SP = 0x0000000000040000ull;
inline constexpr UINT64 EFI_MEMORY_CPU_CRYPTO = 0x0000000000080000ull;
// Unlike its neighbours this is a 16-bit field, bits 44 to 59, whose value has to be shifted down
// by 44 after masking. Bit 62 below marks it as valid.
inline constexpr UINT64 EFI_MEMORY_ISA_MASK = 0x0FFFF00000000000ull;
inline constexpr UINT64 EFI_MEMORY_ISA_VALID = 0x4000000000000000ull;
inline constexpr UINT64 EFI_MEMORY_RUNTIME = 0x8000000000000000ull;

// Size, mask and shift describe the same 4 KiB page: 0x1000 is 1 << 12 and the mask is the size
// minus 1. They have to change together.
inline constexpr UINTN EFI_PAGE_SIZE = 0x1000;
inline constexpr UINTN EFI_PAGE_MASK = 0xFFF;
inline constexpr UINTN EFI_PAGE_SHIFT = 12;

// Rounds up by testing the remainder instead of adding the mask first, so sizes near MAX_UINTN do
// not wrap. Size 0 gives 0 pages, 1 and 0x1000 give 1, and 0x1001 gives 2.
constexpr UINTN EFI_SIZE_TO_PAGES(UINTN Size) {
  return (Size >> EFI_PAGE_SHIFT) + ((Size & EFI_PAGE_MASK) != 0 ? 1 : 0);
}
// Pages has to stay below 2^52, since the shift drops higher bits. Converting a size to pages and
// back yields the size rounded up to a whole page: 0x1001 becomes 0x2000.
constexpr UINTN EFI_PAGES_TO_SIZE(UINTN Pages) { return Pages << EFI_PAGE_SHIFT; }

// ---------------------------------------------------------------------------
// Network addresses
// ---------------------------------------------------------------------------
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
// Nothing in the union records which member is in use, so the address family must come from
// elsewhere. The UINT32 view also raises its alignment to 4; the two byte-array structs need none.
union EFI_IP_ADDRESS {
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};
struct EFI_MAC_ADDRESS {
  // Sized for the longest hardware address. An Ethernet address fills just the first 6 bytes, so
  // the interface type or length has to travel separately.
  UINT8 Addr[32];
};
static_assert(sizeof(EFI_IPv4_ADDRESS) == 4, "EFI_IPv4_ADDRESS layout");
static_assert(sizeof(EFI_IPv6_ADDRESS) == 16, "EFI_IPv6_ADDRESS layout");
static_assert(sizeof(EFI_IP_ADDRESS) == 16, "EFI_IP_ADDRESS layout");
static_assert(sizeof(EFI_MAC_ADDRESS) == 32, "EFI_MAC_ADDRESS layout");

// ---------------------------------------------------------------------------
// Status codes: bit 63 set means error; high values with bit 62 set are
// reserved for OEMs (bit 63 too for OEM errors).
// ---------------------------------------------------------------------------
constexpr EFI_STATUS ENCODE_ERROR(UINTN StatusCode) { return StatusCode | MAX_BIT; }
// Changes nothing on purpose: a warning is a small number with bit 63 clear.
constexpr EFI_STATUS ENCODE_WARNING(UINTN StatusCode) { return StatusCode; }
// False for warnings as well as for EFI_SUCCESS, so code that must react to a warning has to
// compare with EFI_SUCCESS. EFI_NOT_FOUND, 0x800000000000000E, yields true.
constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & MAX_BIT) != 0; }

inline constexpr EFI_STATUS EFI_SUCCESS = 0;

inline constexpr EFI_STATUS EFI_LOAD_ERROR = ENCODE_ERROR(1);
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = ENCODE_ERROR(2);
inline constexpr EFI_STATUS EFI_UNSUPPORTED = ENCODE_ERROR(3);
inline constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = ENCODE_ERROR(4);
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = ENCODE_ERROR(5);
inline constexpr EFI_STATUS EFI_NOT_READY = ENCODE_ERROR(6);
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = ENCODE_ERROR(7);
inline constexpr EFI_STATUS EFI_WRITE_PROTECTED = ENCODE_ERROR(8);
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = ENCODE_ERROR(9);
inline constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = ENCODE_ERROR(10);
inline constexpr EFI_STATUS EFI_VOLUME_FULL = ENCODE_ERROR(11);
inline constexpr EFI_STATUS EFI_NO_MEDIA = ENCODE_ERROR(12);
inline constexpr EFI_STATUS EFI_MEDIA_CHANGED = ENCODE_ERROR(13);
inline constexpr EFI_STATUS EFI_NOT_FOUND = ENCODE_ERROR(14);
inline constexpr EFI_STATUS EFI_ACCESS_DENIED = ENCODE_ERROR(15);
inline constexpr EFI_STATUS EFI_NO_RESPONSE = ENCODE_ERROR(16);
inline constexpr EFI_STATUS EFI_NO_MAPPING = ENCODE_ERROR(17);
inline constexpr EFI_STATUS EFI_TIMEOUT = ENCODE_ERROR(18);
inline constexpr EFI_STATUS EFI_NOT_STARTED = ENCODE_ERROR(19);
inline constexpr EFI_STATUS EFI_ALREADY_STARTED = ENCODE_ERROR(20);
inline constexpr EFI_STATUS EFI_ABORTED = ENCODE_ERROR(21);
inline constexpr EFI_STATUS EFI_ICMP_ERROR = ENCODE_ERROR(22);
inline constexpr EFI_STATUS EFI_TFTP_ERROR = ENCODE_ERROR(23);
inline constexpr EFI_STATUS EFI_PROTOCOL_ERROR = ENCODE_ERROR(24);
inline constexpr EFI_STATUS EFI_INCOMPATIBLE_VERSION = ENCODE_ERROR(25);
inline constexpr EFI_STATUS EFI_SECURITY_VIOLATION = ENCODE_ERROR(26);
inline constexpr EFI_STATUS EFI_CRC_ERROR = ENCODE_ERROR(27);
inline constexpr EFI_STATUS EFI_END_OF_MEDIA = ENCODE_ERROR(28);
// The error numbers jump from 28 to 31; 29 and 30 have no name here.
inline constexpr EFI_STATUS EFI_END_OF_FILE = ENCODE_ERROR(31);
inline constexpr EFI_STATUS EFI_INVALID_LANGUAGE = ENCODE_ERROR(32);
inline constexpr EFI_STATUS EFI_COMPROMISED_DATA = ENCODE_ERROR(33);
inline constexpr EFI_STATUS EFI_IP_ADDRESS_CONFLICT = ENCODE_ERROR(34);
inline constexpr EFI_STATUS EFI_HTTP_ERROR = ENCODE_ERROR(35);

// Warnings reuse the low numbers of the errors, with the top bit as the difference: this is 1,
// while EFI_LOAD_ERROR is 0x8000000000000001.
inline constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = ENCODE_WARNING(1);
inline constexpr EFI_STATUS EFI_WARN_DELETE_FAILURE = ENCODE_WARNING(2);
inline constexpr EFI_STATUS EFI_WARN_WRITE_FAILURE = ENCODE_WARNING(3);
inline constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = ENCODE_WARNING(4);
inline constexpr EFI_STATUS EFI_WARN_STALE_DATA = ENCODE_WARNING(5);
inline constexpr EFI_STATUS EFI_WARN_FILE_SYSTEM = ENCODE_WARNING(6);
inline constexpr EFI_STATUS EFI_WARN_RESET_REQUIRED = ENCODE_WARNING(7);

// Returned by a driver entry point or the DXE dispatcher in PI firmware.
inline constexpr EFI_STATUS EFI_REQUEST_UNLOAD_IMAGE = ENCODE_WARNING(1);
// Shares the value 2 with EFI_WARN_DELETE_FAILURE, as the line above shares 1 with
// EFI_WARN_UNKNOWN_GLYPH. Which meaning applies depends on who returned it, and EFI_ERROR is false
// for both.
inline constexpr EFI_STATUS EFI_NOT_AVAILABLE_YET = ENCODE_WARNING(2);

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------
constexpr UINT16 SIGNATURE_16(CHAR8 A, CHAR8 B) {
  // The UINT8 casts come first because CHAR8 may be signed; a character of 0x80 or more would
  // otherwise sign-extend into the upper byte. A lands in the low byte, so 'A', 'B' gives 0x4142
  // with its bytes swapped, 0x4241, which reads "AB" in little-endian memory.
  return (UINT16)((UINT16)(UINT8)A | ((UINT16)(UINT8)B << 8));
}
constexpr UINT32 SIGNATURE_32(CHAR8 A, CHAR8 B, CHAR8 C, CHAR8 D) {
  return (UINT32)SIGNATURE_16(A, B) | ((UINT32)SIGNATURE_16(C, D) << 16);
}
constexpr UINT64 SIGNATURE_64(CHAR8 A, CHAR8 B, CHAR8 C, CHAR8 D, CHAR8 E, CHAR8 F, CHAR8 G, CHAR8 H) {
  // Built from two 32-bit halves, first characters lowest. The letters B, O, O, T, S, E, R, V give
  // 0x56524553544F4F42, the value of EFI_BOOT_SERVICES_SIGNATURE.
  return (UINT64)SIGNATURE_32(A, B, C, D) | ((UINT64)SIGNATURE_32(E, F, G, H) << 32);
}

// Binds to a reference to an array, so passing a pointer fails to compile instead of giving a
// wrong count. The result is the number of elements, not bytes.
template <typename T, UINTN N>
constexpr UINTN ARRAY_SIZE(const T (&)[N]) {
  return N;
}
