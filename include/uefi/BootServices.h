// Boot services table and the types of its services.
#pragma once

#include <uefi/Base.h>
#include <uefi/DevicePath.h>
#include <uefi/TableHeader.h>

// Describes the table of function pointers through which a UEFI image calls the firmware before
// ExitBootServices, along with the constants, enums and prototypes those calls use. A caller
// reaches a service through its slot in EFI_BOOT_SERVICES, so slot order and the EFIAPI calling
// convention are binary contract, checked by the assertions at the end. Several services work in
// pairs: RaiseTPL hands RestoreTPL its argument, GetMemoryMap supplies the key for
// ExitBootServices, and RegisterProtocolNotify supplies the search key for later lookups. Results
// come back through OUT pointers, with an EFI_STATUS as the return value of nearly all services.
inline constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544F4F42ull;  // "BOOTSERV"
// Major version in the upper 16 bits, minor in the lower 16: this is 0x00020064, which stands for
// UEFI 2.10 because the minor part counts in tenths.
inline constexpr UINT32 EFI_BOOT_SERVICES_REVISION = (2u << 16) | 100u;

// ---------------------------------------------------------------------------
// Task priority levels
// ---------------------------------------------------------------------------
inline constexpr EFI_TPL TPL_APPLICATION = 4;
// A higher number means higher priority. Code running at one level holds back notifications queued
// at that level or below until the level drops again.
inline constexpr EFI_TPL TPL_CALLBACK = 8;
inline constexpr EFI_TPL TPL_NOTIFY = 16;
inline constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

// ---------------------------------------------------------------------------
// Events and timers
// ---------------------------------------------------------------------------
inline constexpr UINT32 EVT_TIMER = 0x80000000u;
inline constexpr UINT32 EVT_RUNTIME = 0x40000000u;
inline constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100u;
inline constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200u;
// Contains the EVT_NOTIFY_SIGNAL bit, 0x200, plus a low bit of its own. A plain & test for
// EVT_NOTIFY_SIGNAL therefore matches this type too; compare the whole value to tell them apart.
inline constexpr UINT32 EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201u;
// Combines EVT_RUNTIME, 0x40000000, with 0x20000000, EVT_NOTIFY_SIGNAL and the low value 2, so it
// too has to be compared as a whole.
inline constexpr UINT32 EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202u;

// A handler needs the EFIAPI convention, since firmware calls it with the Microsoft x64 ABI; a
// function with the host's default ABI would read its arguments from the wrong registers. Context
// is the pointer given when the event was created.
typedef VOID(EFIAPI* EFI_EVENT_NOTIFY)(IN EFI_EVENT Event, IN VOID* Context);

// Selects how SetTimer treats TriggerTime, which counts 100 ns units: a period for TimerPeriodic,
// a delay from now for TimerRelative. TimerCancel stops a pending timer.
enum EFI_TIMER_DELAY : UINT32 {
  TimerCancel = 0,
  TimerPeriodic = 1,
  TimerRelative = 2,
};
static_assert(sizeof(EFI_TIMER_DELAY) == 4, "EFI_TIMER_DELAY width");

// Event groups (CreateEventEx).
inline constexpr EFI_GUID gEfiEventExitBootServicesGuid = {0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};
// Signalled ahead of the ExitBootServices group, so handlers that still need working boot services
// belong here.
inline constexpr EFI_GUID gEfiEventBeforeExitBootServicesGuid = {0x8BE0E274, 0x3970, 0x4B44, {0x80, 0xC5, 0x1A, 0xB9, 0x50, 0x2F, 0x3B, 0xFC}};
inline constexpr EFI_GUID gEfiEventVirtualAddressChangeGuid = {0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};
inline constexpr EFI_GUID gEfiEventMemoryMapChangeGuid = {0x78BEE926, 0x692F, 0x48FD, {0x9E, 0xDB, 0x01, 0x42, 0x2E, 0xF0, 0xD7, 0xAB}};
inline constexpr EFI_GUID gEfiEventReadyToBootGuid = {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
// Follows the ReadyToBoot group above, for work that has to see the results of those handlers.
inline constexpr EFI_GUID gEfiEventAfterReadyToBootGuid = {0x3A2A00AD, 0x98B9, 0x4CDF, {0xA4, 0x78, 0x70, 0x27, 0x77, 0xF1, 0xC1, 0x0B}};
inline constexpr EFI_GUID gEfiEventLegacyBootGuid = {0x2A571201, 0x4966, 0x47F6, {0x8B, 0x86, 0xF3, 0x1E, 0x41, 0xF3, 0x2F, 0x10}};
inline constexpr EFI_GUID gEfiEndOfDxeEventGroupGuid = {0x02CE967A, 0xDD7E, 0x4FFC, {0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80}};
inline constexpr EFI_GUID gEfiEventDxeDispatchGuid = {0x7081E22F, 0xCAC6, 0x4053, {0x94, 0x68, 0x67, 0x57, 0x82, 0xCF, 0x88, 0xE5}};

// ---------------------------------------------------------------------------
// Protocol handler services
// ---------------------------------------------------------------------------
enum EFI_INTERFACE_TYPE : UINT32 {
  EFI_NATIVE_INTERFACE = 0,
};
static_assert(sizeof(EFI_INTERFACE_TYPE) == 4, "EFI_INTERFACE_TYPE width");

enum EFI_LOCATE_SEARCH_TYPE : UINT32 {
  // The search type decides which other argument counts: AllHandles uses neither, ByRegisterNotify
  // reads SearchKey, and ByProtocol reads Protocol.
  AllHandles = 0,
  ByRegisterNotify = 1,
  ByProtocol = 2,
};
static_assert(sizeof(EFI_LOCATE_SEARCH_TYPE) == 4, "EFI_LOCATE_SEARCH_TYPE width");

inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x00000001;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x00000002;
// Checks presence without handing back an interface, which is why the Interface argument of
// OpenProtocol is marked OPTIONAL.
inline constexpr UINT32 EFI_OPEN_PROTOCOL_TEST_PROTOCOL = 0x00000004;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER = 0x00000008;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_DRIVER = 0x00000010;
// A separate bit that may be joined with EFI_OPEN_PROTOCOL_BY_DRIVER, giving 0x30 for a driver
// that wants sole use of the protocol.
inline constexpr UINT32 EFI_OPEN_PROTOCOL_EXCLUSIVE = 0x00000020;

// One record per distinct way a protocol is held open. Two 8-byte handles and two UINT32 fields
// make 24 bytes without padding.
struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
};
static_assert(sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == 24, "EFI_OPEN_PROTOCOL_INFORMATION_ENTRY layout");
static_assert(offsetof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, OpenCount) == 20,
              "EFI_OPEN_PROTOCOL_INFORMATION_ENTRY layout");

// ---------------------------------------------------------------------------
// Service prototypes, in table order
// ---------------------------------------------------------------------------
typedef EFI_TPL(EFIAPI* EFI_RAISE_TPL)(IN EFI_TPL NewTpl);
// Pass back the value that RaiseTPL returned, not a fixed level. Nested raises have to be undone
// in reverse order.
typedef VOID(EFIAPI* EFI_RESTORE_TPL)(IN EFI_TPL OldTpl);

// Pages is a page count, so convert byte sizes with EFI_SIZE_TO_PAGES. Memory is also an input for
// AllocateMaxAddress and AllocateAddress, so it has to be set before those calls.
typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_PAGES)(IN EFI_ALLOCATE_TYPE Type, IN EFI_MEMORY_TYPE MemoryType,
                                                IN UINTN Pages, IN OUT EFI_PHYSICAL_ADDRESS* Memory);
// The page count has to be supplied again, so the caller must remember it; FreePool needs just the
// pointer.
typedef EFI_STATUS(EFIAPI* EFI_FREE_PAGES)(IN EFI_PHYSICAL_ADDRESS Memory, IN UINTN Pages);
// MemoryMapSize is the buffer size in bytes on entry. If it is too small, the call returns
// EFI_BUFFER_TOO_SMALL and writes the size needed. Allocating the larger buffer can itself add
// descriptors, so leave room for a few extra.
typedef EFI_STATUS(EFIAPI* EFI_GET_MEMORY_MAP)(IN OUT UINTN* MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR* MemoryMap,
                                                OUT UINTN* MapKey, OUT UINTN* DescriptorSize,
                                                OUT UINT32* DescriptorVersion);
typedef EFI_STATUS(EFIAPI* EFI_ALLOCATE_POOL)(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID** Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FREE_POOL)(IN VOID* Buffer);

// NotifyTpl and NotifyFunction matter when Type holds one of the EVT_NOTIFY bits. NotifyContext
// must stay valid until the event is closed, because the pointer is handed to the handler later.
typedef EFI_STATUS(EFIAPI* EFI_CREATE_EVENT)(IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                              IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                              IN VOID* NotifyContext OPTIONAL, OUT EFI_EVENT* Event);
// TriggerTime is in 100 ns units, so one millisecond is 10,000.
typedef EFI_STATUS(EFIAPI* EFI_SET_TIMER)(IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime);
// Index receives the zero-based position of the event that ended the wait. The call is meant for
// TPL_APPLICATION; at a higher level it returns EFI_UNSUPPORTED.
typedef EFI_STATUS(EFIAPI* EFI_WAIT_FOR_EVENT)(IN UINTN NumberOfEvents, IN EFI_EVENT* Event, OUT UINTN* Index);
typedef EFI_STATUS(EFIAPI* EFI_SIGNAL_EVENT)(IN EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI* EFI_CLOSE_EVENT)(IN EFI_EVENT Event);
// Polls without blocking and returns EFI_NOT_READY when the event is not signalled, which is not a
// failure even though EFI_ERROR is true for it.
typedef EFI_STATUS(EFIAPI* EFI_CHECK_EVENT)(IN EFI_EVENT Event);

// Point Handle at a NULL handle to have a new one created and written back; point it at an
// existing handle to add the protocol there.
typedef EFI_STATUS(EFIAPI* EFI_INSTALL_PROTOCOL_INTERFACE)(IN OUT EFI_HANDLE* Handle, IN CONST EFI_GUID* Protocol,
                                                            IN EFI_INTERFACE_TYPE InterfaceType, IN VOID* Interface);
// The old interface is matched by pointer value, so pass the same pointer that was installed.
typedef EFI_STATUS(EFIAPI* EFI_REINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle, IN CONST EFI_GUID* Protocol,
                                                              IN VOID* OldInterface, IN VOID* NewInterface);
typedef EFI_STATUS(EFIAPI* EFI_UNINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle, IN CONST EFI_GUID* Protocol,
                                                              IN VOID* Interface);
typedef EFI_STATUS(EFIAPI* EFI_HANDLE_PROTOCOL)(IN EFI_HANDLE Handle, IN CONST EFI_GUID* Protocol,
                                                 OUT VOID** Interface);
// Registration receives an opaque token. Pass it later as SearchKey to LocateHandle with
// ByRegisterNotify, or as Registration to LocateProtocol, to fetch newly installed instances.
typedef EFI_STATUS(EFIAPI* EFI_REGISTER_PROTOCOL_NOTIFY)(IN CONST EFI_GUID* Protocol, IN EFI_EVENT Event,
                                                          OUT VOID** Registration);
// BufferSize counts bytes, not handles: room for three handles is 24. Too small a buffer gives
// EFI_BUFFER_TOO_SMALL and the needed size.
typedef EFI_STATUS(EFIAPI* EFI_LOCATE_HANDLE)(IN EFI_LOCATE_SEARCH_TYPE SearchType,
                                               IN CONST EFI_GUID* Protocol OPTIONAL, IN VOID* SearchKey OPTIONAL,
                                               IN OUT UINTN* BufferSize, OUT EFI_HANDLE* Buffer);
// DevicePath is moved on success to the part of the path that the found device does not cover, so
// keep a copy of the original pointer if it is needed for freeing.
typedef EFI_STATUS(EFIAPI* EFI_LOCATE_DEVICE_PATH)(IN CONST EFI_GUID* Protocol,
                                                    IN OUT EFI_DEVICE_PATH_PROTOCOL** DevicePath,
                                                    OUT EFI_HANDLE* Device);
// A NULL Table removes the entry for Guid instead of adding one.
typedef EFI_STATUS(EFIAPI* EFI_INSTALL_CONFIGURATION_TABLE)(IN CONST EFI_GUID* Guid, IN VOID* Table);

// With a NULL SourceBuffer the image is read from DevicePath; otherwise SourceSize bytes are taken
// from the buffer.
typedef EFI_STATUS(EFIAPI* EFI_IMAGE_LOAD)(IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
                                            IN EFI_DEVICE_PATH_PROTOCOL* DevicePath OPTIONAL,
                                            IN VOID* SourceBuffer OPTIONAL, IN UINTN SourceSize,
                                            OUT EFI_HANDLE* ImageHandle);
typedef EFI_STATUS(EFIAPI* EFI_IMAGE_START)(IN EFI_HANDLE ImageHandle, OUT UINTN* ExitDataSize,
                                             OUT CHAR16** ExitData OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_EXIT)(IN EFI_HANDLE ImageHandle, IN EFI_STATUS ExitStatus, IN UINTN ExitDataSize,
                                      IN CHAR16* ExitData OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_IMAGE_UNLOAD)(IN EFI_HANDLE ImageHandle);
// MapKey has to match the current memory map. If the map has changed since GetMemoryMap, the call
// fails with EFI_INVALID_PARAMETER, and the map must be fetched again before a retry.
typedef EFI_STATUS(EFIAPI* EFI_EXIT_BOOT_SERVICES)(IN EFI_HANDLE ImageHandle, IN UINTN MapKey);

typedef EFI_STATUS(EFIAPI* EFI_GET_NEXT_MONOTONIC_COUNT)(OUT UINT64* Count);
// Counts microseconds, while SetTimer counts 100 ns units: one millisecond is 1,000 here and
// 10,000 there.
typedef EFI_STATUS(EFIAPI* EFI_STALL)(IN UINTN Microseconds);
// Timeout is in seconds, and 0 switches the watchdog off.
typedef EFI_STATUS(EFIAPI* EFI_SET_WATCHDOG_TIMER)(IN UINTN Timeout, IN UINT64 WatchdogCode, IN UINTN DataSize,
                                                    IN CONST CHAR16* WatchdogData OPTIONAL);

// DriverImageHandle points to a list of handles that ends with a NULL handle, not to a single
// handle as in DisconnectController.
typedef EFI_STATUS(EFIAPI* EFI_CONNECT_CONTROLLER)(IN EFI_HANDLE ControllerHandle,
                                                    IN EFI_HANDLE* DriverImageHandle OPTIONAL,
                                                    IN EFI_DEVICE_PATH_PROTOCOL* RemainingDevicePath OPTIONAL,
                                                    IN BOOLEAN Recursive);
typedef EFI_STATUS(EFIAPI* EFI_DISCONNECT_CONTROLLER)(IN EFI_HANDLE ControllerHandle,
                                                       IN EFI_HANDLE DriverImageHandle OPTIONAL,
                                                       IN EFI_HANDLE ChildHandle OPTIONAL);

typedef EFI_STATUS(EFIAPI* EFI_OPEN_PROTOCOL)(IN EFI_HANDLE Handle, IN CONST EFI_GUID* Protocol,
                                               OUT VOID** Interface OPTIONAL, IN EFI_HANDLE AgentHandle,
                                               IN EFI_HANDLE ControllerHandle, IN UINT32 Attributes);
// AgentHandle and ControllerHandle have to repeat the values used in OpenProtocol, since they
// identify which open to end.
typedef EFI_STATUS(EFIAPI* EFI_CLOSE_PROTOCOL)(IN EFI_HANDLE Handle, IN CONST EFI_GUID* Protocol,
                                                IN EFI_HANDLE AgentHandle, IN EFI_HANDLE ControllerHandle);
// EntryBuffer receives a pool allocation that the caller releases with FreePool.
typedef EFI_STATUS(EFIAPI* EFI_OPEN_PROTOCOL_INFORMATION)(IN EFI_HANDLE Handle, IN CONST EFI_GUID* Protocol,
                                                           OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** EntryBuffer,
                                                           OUT UINTN* EntryCount);

// ProtocolBuffer receives an array of GUID pointers, hence the three stars. The array is pool
// memory for the caller to free.
typedef EFI_STATUS(EFIAPI* EFI_PROTOCOLS_PER_HANDLE)(IN EFI_HANDLE Handle, OUT EFI_GUID*** ProtocolBuffer,
                                                      OUT UINTN* ProtocolBufferCount);
// Allocates the result itself, so no sizing call is needed as with LocateHandle. NoHandles is a
// count of handles, not bytes, and the caller frees Buffer.
typedef EFI_STATUS(EFIAPI* EFI_LOCATE_HANDLE_BUFFER)(IN EFI_LOCATE_SEARCH_TYPE SearchType,
                                                      IN CONST EFI_GUID* Protocol OPTIONAL,
                                                      IN VOID* SearchKey OPTIONAL, OUT UINTN* NoHandles,
                                                      OUT EFI_HANDLE** Buffer);
typedef EFI_STATUS(EFIAPI* EFI_LOCATE_PROTOCOL)(IN CONST EFI_GUID* Protocol, IN VOID* Registration OPTIONAL,
                                                 OUT VOID** Interface);
// Handle, then (CONST EFI_GUID *, VOID *) pairs ending with a NULL GUID.
typedef EFI_STATUS(EFIAPI* EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(IN OUT EFI_HANDLE* Handle, ...);
// Takes the handle by value, where the install call takes a pointer to it. In both variadic calls
// the closing NULL must be pointer-sized: a bare 0 is a 32-bit int, and the upper half of its slot
// is not guaranteed to be zero.
typedef EFI_STATUS(EFIAPI* EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(IN EFI_HANDLE Handle, ...);

typedef EFI_STATUS(EFIAPI* EFI_CALCULATE_CRC32)(IN VOID* Data, IN UINTN DataSize, OUT UINT32* Crc32);

typedef VOID(EFIAPI* EFI_COPY_MEM)(IN VOID* Destination, IN VOID* Source, IN UINTN Length);
// The size comes before the value, the reverse of memset; swapped arguments would still compile.
typedef VOID(EFIAPI* EFI_SET_MEM)(IN VOID* Buffer, IN UINTN Size, IN UINT8 Value);
// With a NULL EventGroup this acts like CreateEvent. Otherwise the event joins the group named by
// one of the GUIDs above and is signalled along with it.
typedef EFI_STATUS(EFIAPI* EFI_CREATE_EVENT_EX)(IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                                 IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                                 IN CONST VOID* NotifyContext OPTIONAL,
                                                 IN CONST EFI_GUID* EventGroup OPTIONAL, OUT EFI_EVENT* Event);

// Field order is the firmware ABI. Adding, removing or moving a slot would make later calls jump
// to a different service.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;

  // Task priority
  EFI_RAISE_TPL RaiseTPL;
  EFI_RESTORE_TPL RestoreTPL;

  // Memory
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  EFI_GET_MEMORY_MAP GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;

  // Events and timers
  EFI_CREATE_EVENT CreateEvent;
  EFI_SET_TIMER SetTimer;
  EFI_WAIT_FOR_EVENT WaitForEvent;
  EFI_SIGNAL_EVENT SignalEvent;
  EFI_CLOSE_EVENT CloseEvent;
  EFI_CHECK_EVENT CheckEvent;

  // Protocol handlers
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  // An unused slot that has to stay: without it RegisterProtocolNotify and the slots after it
  // would move down by 8 bytes.
  VOID* Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
  EFI_LOCATE_HANDLE LocateHandle;
  EFI_LOCATE_DEVICE_PATH LocateDevicePath;
  EFI_INSTALL_CONFIGURATION_TABLE InstallConfigurationTable;

  // Images
  EFI_IMAGE_LOAD LoadImage;
  EFI_IMAGE_START StartImage;
  EFI_EXIT Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  EFI_EXIT_BOOT_SERVICES ExitBootServices;

  // Miscellaneous
  EFI_GET_NEXT_MONOTONIC_COUNT GetNextMonotonicCount;
  EFI_STALL Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;

  // Driver support
  EFI_CONNECT_CONTROLLER ConnectController;
  EFI_DISCONNECT_CONTROLLER DisconnectController;

  // Open and close protocol
  EFI_OPEN_PROTOCOL OpenProtocol;
  EFI_CLOSE_PROTOCOL CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION OpenProtocolInformation;

  // Library
  EFI_PROTOCOLS_PER_HANDLE ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;

  // CRC
  EFI_CALCULATE_CRC32 CalculateCrc32;

  // Memory utilities and event groups
  EFI_COPY_MEM CopyMem;
  EFI_SET_MEM SetMem;
  EFI_CREATE_EVENT_EX CreateEventEx;
};
// A 24-byte header and 44 pointer slots of 8 bytes, counting Reserved, make 376 bytes, or 0x178.
static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, RaiseTPL) == 0x18, "EFI_BOOT_SERVICES layout");
// Sample offsets through the table show where a slip lies. Here five slots precede AllocatePool:
// 0x18 + 5 * 8 = 0x40.
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 0x40, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEvent) == 0x50, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, InstallProtocolInterface) == 0x80, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, Reserved) == 0xA0, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, LoadImage) == 0xC8, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, GetNextMonotonicCount) == 0xF0, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, ConnectController) == 0x108, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, OpenProtocol) == 0x118, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, CalculateCrc32) == 0x158, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEventEx) == 0x170, "EFI_BOOT_SERVICES layout");
