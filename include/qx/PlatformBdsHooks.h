// The platform's hook table: a byte-packed interface installed by a platform
// driver under PlatformBdsHooksProtocolGuid. The BDS driver fills most of it
// at load; the platform driver fills the two list pointers at 0x160 and 0x168
// that the boot-order policy reads. Only those two fields, and the records
// they point to, are described here.
#pragma once

#include <stddef.h>

#include <uefi/Base.h>

inline constexpr EFI_GUID PlatformBdsHooksProtocolGuid = {0x1B1872A5, 0x8765, 0x4AFA, {0xAD, 0xCB, 0x8C, 0x9E, 0x64, 0x8A, 0x2A, 0x12}};

// Size of the whole table as the platform driver allocates it.
inline constexpr UINTN PlatformBdsHooksSize = 0x170;

// Slots of the boot-time policy the BDS driver fills (hooks are function
// pointers stored as 8 plain bytes; the flags are single bytes).
inline constexpr UINTN PlatformBdsHooksEmbeddedRomsEnabledOffset = 0x100;  // UINT8
inline constexpr UINTN PlatformBdsHooksEmbeddedRomInstallerOffset = 0x108;
inline constexpr UINTN PlatformBdsHooksAddInRomPolicyOffset = 0x110;       // UINT8
inline constexpr UINTN PlatformBdsHooksAddInRomDispatcherOffset = 0x118;
inline constexpr UINTN PlatformBdsHooksPostMessageOffset = 0x130;

// The embedded option-ROM installer (Install) and the add-in option-ROM
// dispatcher (StorageRoms, OtherRoms).
typedef VOID(EFIAPI *PLATFORM_EMBEDDED_ROM_INSTALLER)(IN BOOLEAN Install);
typedef VOID(EFIAPI *PLATFORM_ADD_IN_ROM_DISPATCHER)(IN BOOLEAN StorageRoms, IN BOOLEAN OtherRoms);
// The POST-message hook: called with a position (starting at 0) and a message
// out-pointer while it succeeds; each success with a message adds a line.
typedef EFI_STATUS(EFIAPI *PLATFORM_POST_MESSAGE_HOOK)(IN OUT UINTN *Position, OUT CHAR16 **Message);

// The rest of what the BDS driver writes at load: device-path templates
// (stored in place), pointers to its console and connect tables and to two
// controller paths, its hooks, and the platform's hook GUID.
inline constexpr UINTN PlatformBdsHooksUsbKeyboardClassPathOffset = 0x00;   // 15 bytes
inline constexpr UINTN PlatformBdsHooksPs2KeyboardPathOffset = 0x0F;        // 34 bytes
inline constexpr UINTN PlatformBdsHooksPanelOutputPathOffset = 0x31;        // 30 bytes
inline constexpr UINTN PlatformBdsHooksConsoleTableOffset = 0x50;
inline constexpr UINTN PlatformBdsHooksConnectTableOffset = 0x58;
inline constexpr UINTN PlatformBdsHooksSataControllerPathOffset = 0x60;
inline constexpr UINTN PlatformBdsHooksLanControllerPathOffset = 0x68;
inline constexpr UINTN PlatformBdsHooksSerialTerminalPathOffset = 0x70;     // 73 bytes
inline constexpr UINTN PlatformBdsHooksNoRemoteMediaBootOffset = 0xC0;
inline constexpr UINTN PlatformBdsHooksRegisterRemoteConsoleNotifyOffset = 0xC8;
inline constexpr UINTN PlatformBdsHooksBootModeHookOffset = 0xD0;
inline constexpr UINTN PlatformBdsHooksProcessRemoteBootRequestOffset = 0xD8;
inline constexpr UINTN PlatformBdsHooksPlatformHookGuidOffset = 0xE0;       // 16 bytes
inline constexpr UINTN PlatformBdsHooksRegisterRemoteHotKeysOffset = 0xF0;
inline constexpr UINTN PlatformBdsHooksSelectRemoteTextModeOffset = 0xF8;
inline constexpr UINTN PlatformBdsHooksRemoteManagementEnabledOffset = 0x120;  // UINT8
inline constexpr UINTN PlatformBdsHooksQueryRemoteSetupRequestOffset = 0x128;

typedef BOOLEAN(EFIAPI *PLATFORM_BOOLEAN_HOOK)(VOID);
typedef VOID(EFIAPI *PLATFORM_VOID_HOOK)(VOID);
typedef VOID(EFIAPI *PLATFORM_BOOT_MODE_HOOK)(IN VOID *Context);

// The hook the platform driver fills: called with no argument once the PCI
// root bridges are connected.
inline constexpr UINTN PlatformBdsHooksRootBridgesConnectedOffset = 0x148;
typedef VOID(EFIAPI *PLATFORM_ROOT_BRIDGES_CONNECTED)(VOID);

// Pointer to the head (a forward/back link pair) of a doubly linked list of
// device-presence records.
inline constexpr UINTN PlatformBdsHooksDevicePresenceListOffset = 0x160;
// Pointer to a PLATFORM_PRESERVED_NAME_LIST.
inline constexpr UINTN PlatformBdsHooksPreservedNamesOffset = 0x168;

// One device-presence record. The list link comes first, so the link address
// is the record address.
#pragma pack(push, 1)
struct PLATFORM_DEVICE_PRESENCE_RECORD {
  VOID *ForwardLink;  // next record, or the list head at the end
  VOID *BackLink;
  UINT64 GroupKey;    // the 16-bit group key of a boot group (GroupFlags bits 11..26)
  UINT8 Reserved[0x42 - 0x18];
  BOOLEAN Present;    // the group's device is present in this boot
};
#pragma pack(pop)
static_assert(offsetof(PLATFORM_DEVICE_PRESENCE_RECORD, GroupKey) == 0x10, "device presence record layout");
static_assert(offsetof(PLATFORM_DEVICE_PRESENCE_RECORD, Present) == 0x42, "device presence record layout");
static_assert(sizeof(PLATFORM_DEVICE_PRESENCE_RECORD) == 0x43, "device presence record layout");

// Descriptions of boot options the platform keeps whatever the devices say.
struct PLATFORM_PRESERVED_NAME_LIST {
  CHAR16 **Names;
  UINTN Count;
};
static_assert(sizeof(PLATFORM_PRESERVED_NAME_LIST) == 16, "preserved name list layout");
