// Hand-off blocks: the list of records the pre-DXE phase leaves for DXE,
// found through the gEfiHobListGuid configuration table.
//
// The list is outside data; walkers check each HobLength against the end of
// the list before looking inside a record.
#pragma once

#include <uefi/Base.h>

// Describes the records of the hand-off list so that a reader can step through them in memory. A
// record opens with EFI_HOB_GENERIC_HEADER, whose HobType selects the struct to view it through
// and whose HobLength leads to the next record, until the end-of-list type stops the walk.
// EFI_PEI_HOB_POINTERS serves as the cursor, moved as raw bytes and read through typed pointers.
// Some types need a second look: memory allocations and GUID extensions are told apart by the GUID
// in their Name. The asserts pin the layouts, because the producer and the reader must agree on
// each byte.
inline constexpr EFI_GUID gEfiHobListGuid = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
// A second name for the same value, so comparing against either gives the same result.
inline constexpr EFI_GUID EFI_HOB_LIST_GUID = gEfiHobListGuid;

// ---------------------------------------------------------------------------
// Boot mode
// ---------------------------------------------------------------------------
typedef UINT32 EFI_BOOT_MODE;

inline constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION = 0x00;
inline constexpr EFI_BOOT_MODE BOOT_WITH_MINIMAL_CONFIGURATION = 0x01;
inline constexpr EFI_BOOT_MODE BOOT_ASSUMING_NO_CONFIGURATION_CHANGES = 0x02;
inline constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS = 0x03;
inline constexpr EFI_BOOT_MODE BOOT_WITH_DEFAULT_SETTINGS = 0x04;
inline constexpr EFI_BOOT_MODE BOOT_ON_S4_RESUME = 0x05;
inline constexpr EFI_BOOT_MODE BOOT_ON_S5_RESUME = 0x06;
inline constexpr EFI_BOOT_MODE BOOT_WITH_MFG_MODE_SETTINGS = 0x07;
// Boot modes are codes to compare for equality, not bits to test. S3 resume is 0x11, which also
// happens to equal 0x10 | 0x01, yet it has nothing to do with S2 resume or minimal configuration.
inline constexpr EFI_BOOT_MODE BOOT_ON_S2_RESUME = 0x10;
inline constexpr EFI_BOOT_MODE BOOT_ON_S3_RESUME = 0x11;
inline constexpr EFI_BOOT_MODE BOOT_ON_FLASH_UPDATE = 0x12;
inline constexpr EFI_BOOT_MODE BOOT_IN_RECOVERY_MODE = 0x20;

// ---------------------------------------------------------------------------
// HOB types
// ---------------------------------------------------------------------------
inline constexpr UINT16 EFI_HOB_TYPE_HANDOFF = 0x0001;
inline constexpr UINT16 EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
inline constexpr UINT16 EFI_HOB_TYPE_RESOURCE_DESCRIPTOR = 0x0003;
inline constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
inline constexpr UINT16 EFI_HOB_TYPE_FV = 0x0005;
inline constexpr UINT16 EFI_HOB_TYPE_CPU = 0x0006;
inline constexpr UINT16 EFI_HOB_TYPE_MEMORY_POOL = 0x0007;
// The codes are not contiguous: 0x0008 has no name here, so a table indexed by type needs a gap
// for it.
inline constexpr UINT16 EFI_HOB_TYPE_FV2 = 0x0009;
inline constexpr UINT16 EFI_HOB_TYPE_LOAD_PEIM_UNUSED = 0x000A;
inline constexpr UINT16 EFI_HOB_TYPE_UEFI_CAPSULE = 0x000B;
inline constexpr UINT16 EFI_HOB_TYPE_FV3 = 0x000C;
// Marks a record to be stepped over. Its HobLength must still be valid, since that is how a record
// can be retired without moving the ones behind it.
inline constexpr UINT16 EFI_HOB_TYPE_UNUSED = 0xFFFE;
// Ends the walk. This record is just the generic header, and nothing behind it belongs to the
// list.
inline constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

// Common start of the records in the list. A HobLength below 8 cannot even cover this header, and
// a value of 0 would keep a walker on the same record forever.
struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  // Lengths are kept to multiples of 8 so that the next header stays aligned. Being 16 bits wide,
  // the field limits a record to less than 64 KiB, so larger data has to be passed by address.
  UINT16 HobLength;  // whole record, header included
  UINT32 Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8, "EFI_HOB_GENERIC_HEADER layout");
static_assert(offsetof(EFI_HOB_GENERIC_HEADER, HobLength) == 2, "EFI_HOB_GENERIC_HEADER layout");

// ---------------------------------------------------------------------------
// Phase hand-off information table (always the first HOB)
// ---------------------------------------------------------------------------
inline constexpr UINT32 EFI_HOB_HANDOFF_TABLE_VERSION = 0x0009;

// Describes the memory the pre-DXE phase worked in. The addresses are absolute, so they refer to
// where the list was built and are not adjusted if the list is copied elsewhere.
struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  EFI_BOOT_MODE BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  // Lower end of the unused range; EfiFreeMemoryTop - EfiFreeMemoryBottom is the number of bytes
  // still free.
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  // An address, not a length. A reader holding a copy of the list finds the end through the
  // end-of-list record instead.
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
};
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56, "EFI_HOB_HANDOFF_INFO_TABLE layout");
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, BootMode) == 12, "EFI_HOB_HANDOFF_INFO_TABLE layout");
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) == 48, "EFI_HOB_HANDOFF_INFO_TABLE layout");

// ---------------------------------------------------------------------------
// Memory allocation
// ---------------------------------------------------------------------------
inline constexpr EFI_GUID gEfiHobMemoryAllocStackGuid = {0x4ED4BF27, 0x4092, 0x42E9, {0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00, 0xC9, 0xBD}};
// Names the backing store used by Itanium processors for their register stack.
inline constexpr EFI_GUID gEfiHobMemoryAllocBspStoreGuid = {0x564B33CD, 0xC92A, 0x4593, {0x90, 0xBF, 0x24, 0x73, 0xE4, 0x3C, 0x63, 0x22}};
inline constexpr EFI_GUID gEfiHobMemoryAllocModuleGuid = {0xF8E21975, 0x0899, 0x4F58, {0xA4, 0xBE, 0x55, 0x25, 0xA9, 0xC6, 0xD7, 0x7A}};

struct EFI_HOB_MEMORY_ALLOCATION_HEADER {
  // Separates the variants below, which share EFI_HOB_TYPE_MEMORY_ALLOCATION: the stack, BSP store
  // and module GUIDs above tell a reader which struct applies.
  EFI_GUID Name;
  EFI_PHYSICAL_ADDRESS MemoryBaseAddress;
  // Size in bytes, not pages. Base 0x7F000000 with length 0x20000 covers addresses up to
  // 0x7F01FFFF.
  UINT64 MemoryLength;
  EFI_MEMORY_TYPE MemoryType;
  // Fills offsets 36..39 explicitly, bringing the size to the multiple of 8 that the 64-bit
  // members require.
  UINT8 Reserved[4];
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION_HEADER) == 40, "EFI_HOB_MEMORY_ALLOCATION_HEADER layout");
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION_HEADER, MemoryType) == 32, "EFI_HOB_MEMORY_ALLOCATION_HEADER layout");

struct EFI_HOB_MEMORY_ALLOCATION {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER AllocDescriptor;
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION) == 48, "EFI_HOB_MEMORY_ALLOCATION layout");

// Same layout as the plain allocation record; the separate type just documents that
// AllocDescriptor.Name holds the stack GUID.
struct EFI_HOB_MEMORY_ALLOCATION_STACK {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER AllocDescriptor;
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION_STACK) == 48, "EFI_HOB_MEMORY_ALLOCATION_STACK layout");

struct EFI_HOB_MEMORY_ALLOCATION_BSP_STORE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER AllocDescriptor;
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION_BSP_STORE) == 48, "EFI_HOB_MEMORY_ALLOCATION_BSP_STORE layout");

// The one allocation variant with extra fields. Check for the module GUID and a HobLength of at
// least 72 before reading past offset 48, because a plain allocation record ends there.
struct EFI_HOB_MEMORY_ALLOCATION_MODULE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER MemoryAllocationHeader;
  EFI_GUID ModuleName;
  // Address at which the loaded module starts executing, as opposed to MemoryBaseAddress, where
  // its memory begins.
  EFI_PHYSICAL_ADDRESS EntryPoint;
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION_MODULE) == 72, "EFI_HOB_MEMORY_ALLOCATION_MODULE layout");
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION_MODULE, EntryPoint) == 64, "EFI_HOB_MEMORY_ALLOCATION_MODULE layout");

// ---------------------------------------------------------------------------
// Resource descriptor
// ---------------------------------------------------------------------------
typedef UINT32 EFI_RESOURCE_TYPE;

inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_SYSTEM_MEMORY = 0x00000000;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_MAPPED_IO = 0x00000001;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_IO = 0x00000002;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_FIRMWARE_DEVICE = 0x00000003;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_MAPPED_IO_PORT = 0x00000004;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_RESERVED = 0x00000005;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_IO_RESERVED = 0x00000006;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_UNACCEPTED = 0x00000007;
// One past the last valid type, for range checks: 0x07 is a resource type, 0x08 is not.
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MAX_MEMORY_TYPE = 0x00000008;

typedef UINT32 EFI_RESOURCE_ATTRIBUTE_TYPE;

// Unlike the resource types, these are bits that combine. Present, initialized and tested memory
// that supports the four cache modes is 0x7 | 0x400 | 0x800 | 0x1000 | 0x2000 = 0x3C07.
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_PRESENT = 0x00000001;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_INITIALIZED = 0x00000002;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_TESTED = 0x00000004;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_SINGLE_BIT_ECC = 0x00000008;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_MULTIPLE_BIT_ECC = 0x00000010;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_ECC_RESERVED_1 = 0x00000020;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_ECC_RESERVED_2 = 0x00000040;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_READ_PROTECTED = 0x00000080;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_PROTECTED = 0x00000100;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_EXECUTION_PROTECTED = 0x00000200;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE = 0x00000400;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE = 0x00000800;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE = 0x00001000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE = 0x00002000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_16_BIT_IO = 0x00004000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_32_BIT_IO = 0x00008000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_64_BIT_IO = 0x00010000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_UNCACHED_EXPORTED = 0x00020000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_READ_ONLY_PROTECTED = 0x00040000;
// The names ending in PROTECTABLE state what the range is capable of, while those ending in
// PROTECTED state what is in force. The same split holds for PERSISTABLE and PERSISTENT.
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_READ_ONLY_PROTECTABLE = 0x00080000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_READ_PROTECTABLE = 0x00100000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_PROTECTABLE = 0x00200000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_EXECUTION_PROTECTABLE = 0x00400000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_PERSISTENT = 0x00800000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_PERSISTABLE = 0x01000000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_MORE_RELIABLE = 0x02000000;

// One range of memory or I/O space. A list normally holds several of these, so a reader has to
// continue after the first match.
struct EFI_HOB_RESOURCE_DESCRIPTOR {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Owner;
  EFI_RESOURCE_TYPE ResourceType;
  EFI_RESOURCE_ATTRIBUTE_TYPE ResourceAttribute;
  // For the I/O resource types this is a port number rather than a memory address.
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  UINT64 ResourceLength;
};
static_assert(sizeof(EFI_HOB_RESOURCE_DESCRIPTOR) == 48, "EFI_HOB_RESOURCE_DESCRIPTOR layout");
static_assert(offsetof(EFI_HOB_RESOURCE_DESCRIPTOR, ResourceType) == 24, "EFI_HOB_RESOURCE_DESCRIPTOR layout");
static_assert(offsetof(EFI_HOB_RESOURCE_DESCRIPTOR, PhysicalStart) == 32, "EFI_HOB_RESOURCE_DESCRIPTOR layout");

// ---------------------------------------------------------------------------
// GUID extension: Header.HobLength - sizeof(EFI_HOB_GUID_TYPE) bytes of data follow
// ---------------------------------------------------------------------------
struct EFI_HOB_GUID_TYPE {
  // Its HobLength includes any padding up to a multiple of 8. With 13 bytes of payload, 24 + 13 =
  // 37 is rounded to 40, and the subtraction reports 16 bytes, so the payload must carry its own
  // exact size if that matters.
  EFI_HOB_GENERIC_HEADER Header;
  // Identifies the format of the data behind the record. Several records may carry the same GUID.
  EFI_GUID Name;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24, "EFI_HOB_GUID_TYPE layout");

// ---------------------------------------------------------------------------
// Firmware volumes
// ---------------------------------------------------------------------------
struct EFI_HOB_FIRMWARE_VOLUME {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
};
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME) == 24, "EFI_HOB_FIRMWARE_VOLUME layout");

// Keeps BaseAddress and Length at the offsets used by EFI_HOB_FIRMWARE_VOLUME, then adds which
// volume and which file this volume was extracted from.
struct EFI_HOB_FIRMWARE_VOLUME2 {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  EFI_GUID FvName;
  EFI_GUID FileName;
};
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME2) == 56, "EFI_HOB_FIRMWARE_VOLUME2 layout");

struct EFI_HOB_FIRMWARE_VOLUME3 {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT32 AuthenticationStatus;
  // Ends at offset 29; the compiler adds three padding bytes so that FvName starts at 32, which
  // the offset assert below confirms.
  BOOLEAN ExtractedFv;
  EFI_GUID FvName;
  EFI_GUID FileName;
};
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME3) == 64, "EFI_HOB_FIRMWARE_VOLUME3 layout");
static_assert(offsetof(EFI_HOB_FIRMWARE_VOLUME3, FvName) == 32, "EFI_HOB_FIRMWARE_VOLUME3 layout");

// ---------------------------------------------------------------------------
// CPU, memory pool, capsule
// ---------------------------------------------------------------------------
struct EFI_HOB_CPU {
  EFI_HOB_GENERIC_HEADER Header;
  // A number of address bits, not a byte count: 36 means 2^36 bytes, or 64 GiB.
  UINT8 SizeOfMemorySpace;
  // Also in bits: 16 gives 65536 I/O ports.
  UINT8 SizeOfIoSpace;
  UINT8 Reserved[6];
};
static_assert(sizeof(EFI_HOB_CPU) == 16, "EFI_HOB_CPU layout");

// Only the header has a type. The pool memory follows it directly and takes HobLength - 8 bytes.
struct EFI_HOB_MEMORY_POOL {
  EFI_HOB_GENERIC_HEADER Header;
};
static_assert(sizeof(EFI_HOB_MEMORY_POOL) == 8, "EFI_HOB_MEMORY_POOL layout");

// Byte for byte the same shape as EFI_HOB_FIRMWARE_VOLUME, so HobType is the sole way to tell the
// two apart.
struct EFI_HOB_UEFI_CAPSULE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
};
static_assert(sizeof(EFI_HOB_UEFI_CAPSULE) == 24, "EFI_HOB_UEFI_CAPSULE layout");

// Different views of one address. Picking a member converts nothing and checks nothing, so HobType
// and HobLength must be examined through Header before a specific view is used.
union EFI_PEI_HOB_POINTERS {
  EFI_HOB_GENERIC_HEADER* Header;
  EFI_HOB_HANDOFF_INFO_TABLE* HandoffInformationTable;
  EFI_HOB_MEMORY_ALLOCATION* MemoryAllocation;
  EFI_HOB_MEMORY_ALLOCATION_BSP_STORE* MemoryAllocationBspStore;
  EFI_HOB_MEMORY_ALLOCATION_STACK* MemoryAllocationStack;
  EFI_HOB_MEMORY_ALLOCATION_MODULE* MemoryAllocationModule;
  EFI_HOB_RESOURCE_DESCRIPTOR* ResourceDescriptor;
  EFI_HOB_GUID_TYPE* Guid;
  EFI_HOB_FIRMWARE_VOLUME* FirmwareVolume;
  EFI_HOB_FIRMWARE_VOLUME2* FirmwareVolume2;
  EFI_HOB_FIRMWARE_VOLUME3* FirmwareVolume3;
  EFI_HOB_CPU* Cpu;
  EFI_HOB_MEMORY_POOL* Pool;
  EFI_HOB_UEFI_CAPSULE* Capsule;
  // The view for moving on: add HobLength to Raw. From 0x1000 a length of 0x38 leads to 0x1038,
  // whereas adding 0x38 to Header would advance by 0x38 * 8 = 0x1C0 bytes.
  UINT8* Raw;
};

// ---------------------------------------------------------------------------
// Memory type information: carried both as a GUID HOB and as the
// "MemoryTypeInformation" variable under the same GUID; an array of entries
// ending with Type == EfiMaxMemoryType.
// ---------------------------------------------------------------------------
inline constexpr EFI_GUID gEfiMemoryTypeInformationGuid = {0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};
inline constexpr EFI_GUID EFI_MEMORY_TYPE_INFORMATION_GUID = gEfiMemoryTypeInformationGuid;

// The terminating entry is what bounds the array, but a reader should also stop at the size of the
// HOB data or variable in case that entry is absent.
struct EFI_MEMORY_TYPE_INFORMATION {
  // A fixed 32-bit integer holding an EFI_MEMORY_TYPE value, so the stored size does not depend on
  // how the enum is represented.
  UINT32 Type;
  // In 4 KiB EFI pages: 0x100 pages are 1 MiB.
  UINT32 NumberOfPages;
};
static_assert(sizeof(EFI_MEMORY_TYPE_INFORMATION) == 8, "EFI_MEMORY_TYPE_INFORMATION layout");
