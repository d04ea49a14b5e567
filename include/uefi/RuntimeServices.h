// Runtime services table, reset types, capsules and variable attributes.
#pragma once

#include <uefi/Base.h>
#include <uefi/TableHeader.h>

// Describes the firmware services that stay callable after the operating system has taken over:
// time, variables, reset and capsules. A caller reaches them through one table of function
// pointers that starts with a common header carrying this signature and the revision. Variables
// are addressed by name plus vendor GUID and governed by attribute bits, while capsules are passed
// as headers with an optional scatter-gather list. The order of the table members is fixed by the
// interface, and the offset assertions after it catch an accidental insertion or swap.
inline constexpr UINT64 EFI_RUNTIME_SERVICES_SIGNATURE = 0x56524553544E5552ull;  // "RUNTSERV"
// Major version in the upper 16 bits and minor version times ten in the lower, so 2.10 becomes
// 0x00020064.
inline constexpr UINT32 EFI_RUNTIME_SERVICES_REVISION = (2u << 16) | 100u;

// Vendor GUID of the architected global variables (BootOrder, Boot####, ...).
inline constexpr EFI_GUID gEfiGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// ---------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------
inline constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;
inline constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
// Must be combined with EFI_VARIABLE_BOOTSERVICE_ACCESS. A persistent variable visible to the
// operating system therefore has 0x1 | 0x2 | 0x4 = 0x7.
inline constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;
inline constexpr UINT32 EFI_VARIABLE_HARDWARE_ERROR_RECORD = 0x00000008;
inline constexpr UINT32 EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS = 0x00000010;  // deprecated
inline constexpr UINT32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x00000020;
// Modifies a single SetVariable call, adding the data to the existing value instead of replacing
// it; it is not stored as an attribute.
inline constexpr UINT32 EFI_VARIABLE_APPEND_WRITE = 0x00000040;
inline constexpr UINT32 EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS = 0x00000080;

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------
enum EFI_RESET_TYPE : UINT32 {
  EfiResetCold = 0,
  EfiResetWarm = 1,
  EfiResetShutdown = 2,
  EfiResetPlatformSpecific = 3,
};
// The fixed UINT32 base keeps the enum at the width the firmware expects as an argument.
static_assert(sizeof(EFI_RESET_TYPE) == 4, "EFI_RESET_TYPE width");

// ---------------------------------------------------------------------------
// Capsules
// ---------------------------------------------------------------------------
struct EFI_CAPSULE_HEADER {
  EFI_GUID CapsuleGuid;
  // The payload starts this many bytes from the header's beginning, which can be more than the 28
  // of this structure when a capsule type extends the header.
  UINT32 HeaderSize;
  UINT32 Flags;
  // Counts the header as well as the payload.
  UINT32 CapsuleImageSize;
};
static_assert(sizeof(EFI_CAPSULE_HEADER) == 28, "EFI_CAPSULE_HEADER layout");
static_assert(offsetof(EFI_CAPSULE_HEADER, Flags) == 20, "EFI_CAPSULE_HEADER layout");

// The generic flags sit in the upper 16 bits; the lower 16 belong to the capsule type. The two
// flags below require this one, so a capsule that resets at once carries 0x00010000 | 0x00040000 =
// 0x00050000.
inline constexpr UINT32 CAPSULE_FLAGS_PERSIST_ACROSS_RESET = 0x00010000;
inline constexpr UINT32 CAPSULE_FLAGS_POPULATE_SYSTEM_TABLE = 0x00020000;
inline constexpr UINT32 CAPSULE_FLAGS_INITIATE_RESET = 0x00040000;

// One entry of a scatter-gather list. A nonzero Length selects DataBlock; a zero Length selects
// ContinuationPointer, the address of the next descriptor array, and a zero pointer there ends the
// list.
struct EFI_CAPSULE_BLOCK_DESCRIPTOR {
  UINT64 Length;
  union {
    EFI_PHYSICAL_ADDRESS DataBlock;
    EFI_PHYSICAL_ADDRESS ContinuationPointer;
  } Union;
};
static_assert(sizeof(EFI_CAPSULE_BLOCK_DESCRIPTOR) == 16, "EFI_CAPSULE_BLOCK_DESCRIPTOR layout");

// ConvertPointer: the pointer may be NULL.
inline constexpr UINTN EFI_OPTIONAL_PTR = 0x00000001;

// ---------------------------------------------------------------------------
// Service prototypes, in table order
// ---------------------------------------------------------------------------
typedef EFI_STATUS(EFIAPI* EFI_GET_TIME)(OUT EFI_TIME* Time, OUT EFI_TIME_CAPABILITIES* Capabilities OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_SET_TIME)(IN EFI_TIME* Time);
typedef EFI_STATUS(EFIAPI* EFI_GET_WAKEUP_TIME)(OUT BOOLEAN* Enabled, OUT BOOLEAN* Pending, OUT EFI_TIME* Time);
typedef EFI_STATUS(EFIAPI* EFI_SET_WAKEUP_TIME)(IN BOOLEAN Enable, IN EFI_TIME* Time OPTIONAL);

// Step through the map by DescriptorSize, not by sizeof, since the firmware may use larger
// descriptors. The call works once, after boot services have ended.
typedef EFI_STATUS(EFIAPI* EFI_SET_VIRTUAL_ADDRESS_MAP)(IN UINTN MemoryMapSize, IN UINTN DescriptorSize,
                                                         IN UINT32 DescriptorVersion,
                                                         IN EFI_MEMORY_DESCRIPTOR* VirtualMap);
// Usable during the switch to virtual addressing; Address points to the pointer, which is
// rewritten in place.
typedef EFI_STATUS(EFIAPI* EFI_CONVERT_POINTER)(IN UINTN DebugDisposition, IN OUT VOID** Address);

// DataSize holds the buffer size on entry and the data size on return. Passing 0 first yields
// EFI_BUFFER_TOO_SMALL together with the size to allocate.
typedef EFI_STATUS(EFIAPI* EFI_GET_VARIABLE)(IN CONST CHAR16* VariableName, IN CONST EFI_GUID* VendorGuid,
                                              OUT UINT32* Attributes OPTIONAL, IN OUT UINTN* DataSize,
                                              OUT VOID* Data OPTIONAL);
// Start with an empty name, then pass the returned name and GUID back unchanged to get the next
// variable, until EFI_NOT_FOUND.
typedef EFI_STATUS(EFIAPI* EFI_GET_NEXT_VARIABLE_NAME)(IN OUT UINTN* VariableNameSize, IN OUT CHAR16* VariableName,
                                                        IN OUT EFI_GUID* VendorGuid);
// A DataSize of 0 without the append attribute deletes an ordinary variable.
typedef EFI_STATUS(EFIAPI* EFI_SET_VARIABLE)(IN CONST CHAR16* VariableName, IN CONST EFI_GUID* VendorGuid,
                                              IN UINT32 Attributes, IN UINTN DataSize, IN CONST VOID* Data);

typedef EFI_STATUS(EFIAPI* EFI_GET_NEXT_HIGH_MONO_COUNT)(OUT UINT32* HighCount);
// ResetData: a NUL-terminated UCS-2 string, optionally followed by binary data.
typedef VOID(EFIAPI* EFI_RESET_SYSTEM)(IN EFI_RESET_TYPE ResetType, IN EFI_STATUS ResetStatus, IN UINTN DataSize,
                                        IN CONST VOID* ResetData OPTIONAL);

typedef EFI_STATUS(EFIAPI* EFI_UPDATE_CAPSULE)(IN EFI_CAPSULE_HEADER** CapsuleHeaderArray, IN UINTN CapsuleCount,
                                                IN EFI_PHYSICAL_ADDRESS ScatterGatherList OPTIONAL);
// Asks whether a set of capsules would be accepted and which reset it needs, so call it before
// UpdateCapsule.
typedef EFI_STATUS(EFIAPI* EFI_QUERY_CAPSULE_CAPABILITIES)(IN EFI_CAPSULE_HEADER** CapsuleHeaderArray,
                                                            IN UINTN CapsuleCount, OUT UINT64* MaximumCapsuleSize,
                                                            OUT EFI_RESET_TYPE* ResetType);
typedef EFI_STATUS(EFIAPI* EFI_QUERY_VARIABLE_INFO)(IN UINT32 Attributes, OUT UINT64* MaximumVariableStorageSize,
                                                     OUT UINT64* RemainingVariableStorageSize,
                                                     OUT UINT64* MaximumVariableSize);

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  // Time
  EFI_GET_TIME GetTime;
  EFI_SET_TIME SetTime;
  EFI_GET_WAKEUP_TIME GetWakeupTime;
  EFI_SET_WAKEUP_TIME SetWakeupTime;

  // Virtual memory
  EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
  EFI_CONVERT_POINTER ConvertPointer;

  // Variables
  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;

  // Miscellaneous
  EFI_GET_NEXT_HIGH_MONO_COUNT GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;

  // Capsules
  EFI_UPDATE_CAPSULE UpdateCapsule;
  EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;

  // Variable storage
  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};
// The 24-byte header plus 14 pointers of 8 bytes gives 136, or 0x88. Likewise GetVariable, after
// six pointers, sits at 0x18 + 0x30 = 0x48.
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 0x88, "EFI_RUNTIME_SERVICES layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetTime) == 0x18, "EFI_RUNTIME_SERVICES layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x48, "EFI_RUNTIME_SERVICES layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 0x58, "EFI_RUNTIME_SERVICES layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68, "EFI_RUNTIME_SERVICES layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo) == 0x80, "EFI_RUNTIME_SERVICES layout");

// Vendor GUID of the capsule-update variables ("CapsuleUpdateData", ...).
inline constexpr EFI_GUID gEfiCapsuleVendorGuid = {0x711C703F, 0xC285, 0x4B10, {0xA3, 0xB0, 0x36, 0xEC, 0xBD, 0x3C, 0x8B, 0xE2}};
// A second object with the same value, not a reference, so match GUIDs by content and not by
// address.
inline constexpr EFI_GUID EFI_CAPSULE_VENDOR_GUID = gEfiCapsuleVendorGuid;

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = gEfiGlobalVariableGuid;
