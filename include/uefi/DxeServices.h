// DXE services table (global coherency domain and dispatcher services) of PI
// firmware, found in the system table's configuration tables.
#pragma once

#include <uefi/Base.h>
#include <uefi/TableHeader.h>

// Declares the binary interface through which DXE code manages the global coherency domain (GCD)
// and the driver dispatcher. A caller looks for the table GUID among the system table's
// configuration tables, treats the matching pointer as the services table, and calls through its
// function pointers. Address ranges are added, allocated to an owner, freed and removed, while
// descriptors report their current state. Everything here is shared with firmware built
// separately, so enum values, field order and signatures must stay as they are; the static asserts
// catch many layout slips at compile time.
inline constexpr EFI_GUID gEfiDxeServicesTableGuid = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};
// Both aliases copy the same GUID value, so a lookup by any of the three names matches the same
// configuration table entry.
inline constexpr EFI_GUID DXE_SERVICES_TABLE_GUID = gEfiDxeServicesTableGuid;
inline constexpr EFI_GUID EFI_DXE_SERVICES_TABLE_GUID = gEfiDxeServicesTableGuid;

// Stored little-endian, the low byte 0x44 ('D') comes first in memory, which is why the constant
// reads backwards against the text.
inline constexpr UINT64 DXE_SERVICES_SIGNATURE = 0x565245535F455844ull;  // "DXE_SERV"
// Major revision in the upper 16 bits, minor in the lower 16: 1 and 80 give 0x00010050.
inline constexpr UINT32 DXE_SERVICES_REVISION = (1u << 16) | 80u;

// The fixed UINT32 base keeps the enum at four bytes in descriptors and calls, whichever compiler
// is used.
enum EFI_GCD_MEMORY_TYPE : UINT32 {
  EfiGcdMemoryTypeNonExistent = 0,
  EfiGcdMemoryTypeReserved = 1,
  EfiGcdMemoryTypeSystemMemory = 2,
  EfiGcdMemoryTypeMemoryMappedIo = 3,
  EfiGcdMemoryTypePersistent = 4,
  EfiGcdMemoryTypeMoreReliable = 5,
  EfiGcdMemoryTypeUnaccepted = 6,
  // Exclusive upper bound for range checks, not a type a range can have.
  EfiGcdMemoryTypeMaximum = 7,
};

enum EFI_GCD_IO_TYPE : UINT32 {
  EfiGcdIoTypeNonExistent = 0,
  EfiGcdIoTypeReserved = 1,
  EfiGcdIoTypeIo = 2,
  EfiGcdIoTypeMaximum = 3,
};

// Selects how the allocate calls read BaseAddress on input: ignored for the Any searches, an upper
// limit for the MaxAddress searches, and the exact start for EfiGcdAllocateAddress.
enum EFI_GCD_ALLOCATE_TYPE : UINT32 {
  EfiGcdAllocateAnySearchBottomUp = 0,
  EfiGcdAllocateMaxAddressSearchBottomUp = 1,
  EfiGcdAllocateAddress = 2,
  EfiGcdAllocateAnySearchTopDown = 3,
  EfiGcdAllocateMaxAddressSearchTopDown = 4,
  EfiGcdMaxAllocateType = 5,
};

// Describes one range of the memory map. Capabilities holds the attributes the range can support
// and Attributes those now in effect, so the second must stay within the first.
struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;
  UINT64 Attributes;
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56, "EFI_GCD_MEMORY_SPACE_DESCRIPTOR layout");
// Four 8-byte fields put the type at 32; it takes 4 bytes, and 4 bytes of padding then align
// ImageHandle to 40.
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, GcdMemoryType) == 32, "EFI_GCD_MEMORY_SPACE_DESCRIPTOR layout");
static_assert(offsetof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, ImageHandle) == 40, "EFI_GCD_MEMORY_SPACE_DESCRIPTOR layout");

struct EFI_GCD_IO_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  EFI_GCD_IO_TYPE GcdIoType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(sizeof(EFI_GCD_IO_SPACE_DESCRIPTOR) == 40, "EFI_GCD_IO_SPACE_DESCRIPTOR layout");
// With no capability or attribute fields, the type sits at 16 and padding moves ImageHandle to 24.
static_assert(offsetof(EFI_GCD_IO_SPACE_DESCRIPTOR, ImageHandle) == 24, "EFI_GCD_IO_SPACE_DESCRIPTOR layout");

typedef EFI_STATUS(EFIAPI* EFI_ADD_MEMORY_SPACE)(IN EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                                  IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length,
                                                  IN UINT64 Capabilities);
// Alignment is a power-of-two exponent, not a byte count: 12 asks for a 4 KiB boundary. On success
// BaseAddress receives the start of the allocated range.
typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_MEMORY_SPACE)(IN EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                       IN EFI_GCD_MEMORY_TYPE GcdMemoryType, IN UINTN Alignment,
                                                       IN UINT64 Length, IN OUT EFI_PHYSICAL_ADDRESS* BaseAddress,
                                                       IN EFI_HANDLE ImageHandle,
                                                       IN EFI_HANDLE DeviceHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_FREE_MEMORY_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI* EFI_REMOVE_MEMORY_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI* EFI_GET_MEMORY_SPACE_DESCRIPTOR)(IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                                             OUT EFI_GCD_MEMORY_SPACE_DESCRIPTOR* Descriptor);
typedef EFI_STATUS(EFIAPI* EFI_SET_MEMORY_SPACE_ATTRIBUTES)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length,
                                                             IN UINT64 Attributes);
// The service allocates the descriptor array from pool, and the caller must release it with
// FreePool.
typedef EFI_STATUS(EFIAPI* EFI_GET_MEMORY_SPACE_MAP)(OUT UINTN* NumberOfDescriptors,
                                                      OUT EFI_GCD_MEMORY_SPACE_DESCRIPTOR** MemorySpaceMap);
typedef EFI_STATUS(EFIAPI* EFI_ADD_IO_SPACE)(IN EFI_GCD_IO_TYPE GcdIoType, IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                              IN UINT64 Length);
typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_IO_SPACE)(IN EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                   IN EFI_GCD_IO_TYPE GcdIoType, IN UINTN Alignment,
                                                   IN UINT64 Length, IN OUT EFI_PHYSICAL_ADDRESS* BaseAddress,
                                                   IN EFI_HANDLE ImageHandle, IN EFI_HANDLE DeviceHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_FREE_IO_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI* EFI_REMOVE_IO_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI* EFI_GET_IO_SPACE_DESCRIPTOR)(IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                                         OUT EFI_GCD_IO_SPACE_DESCRIPTOR* Descriptor);
typedef EFI_STATUS(EFIAPI* EFI_GET_IO_SPACE_MAP)(OUT UINTN* NumberOfDescriptors,
                                                  OUT EFI_GCD_IO_SPACE_DESCRIPTOR** IoSpaceMap);
typedef EFI_STATUS(EFIAPI* EFI_DISPATCH)(VOID);
// Only makes a driver marked schedule-on-request eligible; it is loaded by a later Dispatch call.
typedef EFI_STATUS(EFIAPI* EFI_SCHEDULE)(IN EFI_HANDLE FirmwareVolumeHandle, IN CONST EFI_GUID* FileName);
typedef EFI_STATUS(EFIAPI* EFI_TRUST)(IN EFI_HANDLE FirmwareVolumeHandle, IN CONST EFI_GUID* FileName);
// Takes a firmware volume image already in memory and returns a handle for it, which Schedule and
// Trust can then use.
typedef EFI_STATUS(EFIAPI* EFI_PROCESS_FIRMWARE_VOLUME)(IN CONST VOID* FirmwareVolumeHeader, IN UINTN Size,
                                                         OUT EFI_HANDLE* FirmwareVolumeHandle);
typedef EFI_STATUS(EFIAPI* EFI_SET_MEMORY_SPACE_CAPABILITIES)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length,
                                                               IN UINT64 Capabilities);

// Callers reach each service by its fixed offset, so inserting, removing or reordering a pointer
// would make them call the wrong function.
struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;

  // Global coherency domain: memory space
  EFI_ADD_MEMORY_SPACE AddMemorySpace;
  EFI_ALLOCATE_MEMORY_SPACE AllocateMemorySpace;
  EFI_FREE_MEMORY_SPACE FreeMemorySpace;
  EFI_REMOVE_MEMORY_SPACE RemoveMemorySpace;
  EFI_GET_MEMORY_SPACE_DESCRIPTOR GetMemorySpaceDescriptor;
  EFI_SET_MEMORY_SPACE_ATTRIBUTES SetMemorySpaceAttributes;
  EFI_GET_MEMORY_SPACE_MAP GetMemorySpaceMap;

  // Global coherency domain: I/O space
  EFI_ADD_IO_SPACE AddIoSpace;
  EFI_ALLOCATE_IO_SPACE AllocateIoSpace;
  EFI_FREE_IO_SPACE FreeIoSpace;
  EFI_REMOVE_IO_SPACE RemoveIoSpace;
  EFI_GET_IO_SPACE_DESCRIPTOR GetIoSpaceDescriptor;
  EFI_GET_IO_SPACE_MAP GetIoSpaceMap;

  // Dispatcher
  EFI_DISPATCH Dispatch;
  EFI_SCHEDULE Schedule;
  EFI_TRUST Trust;

  // Firmware volumes
  EFI_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;

  // Memory space capabilities
  EFI_SET_MEMORY_SPACE_CAPABILITIES SetMemorySpaceCapabilities;
};
typedef EFI_DXE_SERVICES DXE_SERVICES;
static_assert(sizeof(EFI_DXE_SERVICES) == 0xA8, "EFI_DXE_SERVICES layout");
static_assert(offsetof(EFI_DXE_SERVICES, AddMemorySpace) == 0x18, "EFI_DXE_SERVICES layout");
// The 24-byte header plus seven 8-byte pointers ends at 0x50; six I/O pointers then bring Dispatch
// to 0x80. These offsets hold only with 64-bit pointers.
static_assert(offsetof(EFI_DXE_SERVICES, AddIoSpace) == 0x50, "EFI_DXE_SERVICES layout");
static_assert(offsetof(EFI_DXE_SERVICES, Dispatch) == 0x80, "EFI_DXE_SERVICES layout");
static_assert(offsetof(EFI_DXE_SERVICES, SetMemorySpaceCapabilities) == 0xA0, "EFI_DXE_SERVICES layout");
