// The maker's platform services the platform stage and the hot-key stage
// consult: remote boot control, remote console, the platform's video path,
// the pre-end-of-DXE hook, the platform boot flags, setup access and the
// platform-mode reset, and the marker protocols the stages install. Each is
// known by GUID and reached through a table of functions (or, for the boot
// flags, a byte block); only the members listed are relied on.
#pragma once

#include <stddef.h>

#include <uefi/Base.h>
#include <uefi/DevicePath.h>
#include <uefi/Protocol/SimpleTextInEx.h>

inline constexpr EFI_GUID RemoteBootControlProtocolGuid = {0x919383DE, 0xEBAC, 0x4924, {0x01, 0x94, 0x52, 0x59, 0xE0, 0x0D, 0x65, 0x7A}};
inline constexpr EFI_GUID PlatformVideoPathProtocolGuid = {0x6441D846, 0xEC95, 0x4794, {0xB2, 0xB6, 0xA6, 0xF6, 0x4C, 0xA4, 0xD8, 0xB7}};
inline constexpr EFI_GUID PreEndOfDxeProtocolGuid = {0x125F2DE1, 0xFB85, 0x440C, {0xA5, 0x4C, 0x4D, 0x99, 0x35, 0x8A, 0x8D, 0x38}};
inline constexpr EFI_GUID RemoteConsoleReadyProtocolGuid = {0x97D59F89, 0x7B5B, 0x477D, {0x9F, 0xC4, 0x72, 0xB3, 0x06, 0x5B, 0x5A, 0x51}};
inline constexpr EFI_GUID PlatformBootFlagsProtocolGuid = {0x45DE9920, 0xCD54, 0x446A, {0xA0, 0x3C, 0x22, 0xE6, 0xFB, 0xB4, 0x51, 0xE4}};
inline constexpr EFI_GUID SetupAccessProtocolGuid = {0xA930F125, 0xC24E, 0x4E80, {0xAB, 0x2A, 0x10, 0x9C, 0x7F, 0x9C, 0x19, 0x53}};
inline constexpr EFI_GUID PlatformModeResetProtocolGuid = {0x74A06BC3, 0x0869, 0x4A5E, {0xAB, 0x54, 0xD2, 0xC2, 0x13, 0x48, 0x3B, 0x16}};

// Namespaces of the Backup/Modify variables of the console overrides.
inline constexpr EFI_GUID PlatformConsoleOverrideGuid = {0xB14FD152, 0xF5E5, 0x478F, {0xBC, 0x43, 0x1E, 0xED, 0x79, 0xB6, 0x0F, 0xAB}};
inline constexpr EFI_GUID RemoteConInOverrideGuid = {0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};
// The platform's own hook GUID, stored in the hook table.
inline constexpr EFI_GUID PlatformHookGuid = {0xC358B1F8, 0x8A88, 0x40B6, {0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24}};

// Markers, installed with a NULL interface.
inline constexpr EFI_GUID HooksFilledProtocolGuid = {0xB5F71C2D, 0x45AE, 0x4185, {0x84, 0x1B, 0xD6, 0x69, 0x5A, 0x69, 0x96, 0xBE}};
inline constexpr EFI_GUID RemoteConsoleActiveProtocolGuid = {0x1EB375B8, 0x384D, 0x4393, {0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23}};
inline constexpr EFI_GUID ConnectPhaseDoneProtocolGuid = {0xDBC9FD21, 0xFAD8, 0x45B0, {0x9E, 0x78, 0x27, 0x15, 0x88, 0x67, 0xCC, 0x93}};
inline constexpr EFI_GUID AfterReadyToLockGuid = {0xE29EA359, 0xF6C4, 0x44B6, {0x96, 0x12, 0x8D, 0x92, 0x45, 0xCD, 0x3E, 0xC8}};
inline constexpr EFI_GUID HotKeyWindowClosedProtocolGuid = {0x2C9BCC51, 0x3E9D, 0x4EFE, {0x9B, 0xC3, 0xE5, 0x82, 0x3D, 0xE6, 0xF6, 0xC0}};
// Signalled by the security stage after its security steps and before its
// startup delay.
inline constexpr EFI_GUID PostSecurityStepsGuid = {0x7E358D2A, 0xD59E, 0x497B, {0xB3, 0x89, 0xAD, 0xE3, 0xAD, 0x77, 0xAD, 0xBF}};
inline constexpr EFI_GUID PreStartupDelayGuid = {0x769ECFD6, 0xAA42, 0x4DE4, {0x84, 0x1C, 0xE7, 0x74, 0xB7, 0x9D, 0x55, 0xBD}};

// Remote boot control: members by index; the others are not called.
typedef BOOLEAN(EFIAPI *REMOTE_BOOT_GET_CONSOLE)(EFI_DEVICE_PATH_PROTOCOL **RemoteConsole);   // 0
typedef BOOLEAN(EFIAPI *REMOTE_BOOT_QUERY)(VOID);                                             // 2, 4, 5, 8, 9
typedef VOID(EFIAPI *REMOTE_BOOT_MEDIA_PREPARED)(VOID);                                       // 10
typedef EFI_STATUS(EFIAPI *REMOTE_BOOT_KEY_PRESSED)(EFI_KEY_DATA *KeyData);                   // 12
typedef EFI_STATUS(EFIAPI *REMOTE_BOOT_GET_HOT_KEYS)(UINTN *Count, EFI_KEY_DATA **Keys);      // 13

struct REMOTE_BOOT_CONTROL_PROTOCOL {
  REMOTE_BOOT_GET_CONSOLE GetRemoteConsole;       // 0
  VOID *Reserved1;                                // 1
  REMOTE_BOOT_QUERY RemoteMediaBootRequested;     // 2
  VOID *Reserved3;                                // 3
  REMOTE_BOOT_QUERY FirmwareMenuRequested;        // 4
  REMOTE_BOOT_QUERY PauseRequested;               // 5
  VOID *Reserved6;                                // 6
  VOID *Reserved7;                                // 7
  REMOTE_BOOT_QUERY EmptyLocalInput;              // 8
  REMOTE_BOOT_QUERY RemoteConsoleActive;          // 9
  REMOTE_BOOT_MEDIA_PREPARED RemoteMediaPrepared; // 10
  VOID *Reserved11;                               // 11
  REMOTE_BOOT_KEY_PRESSED RemoteKeyPressed;       // 12
  REMOTE_BOOT_GET_HOT_KEYS GetRemoteHotKeys;      // 13
};
static_assert(offsetof(REMOTE_BOOT_CONTROL_PROTOCOL, RemoteMediaBootRequested) == 2 * 8, "remote boot control layout");
static_assert(offsetof(REMOTE_BOOT_CONTROL_PROTOCOL, RemoteConsoleActive) == 9 * 8, "remote boot control layout");
static_assert(offsetof(REMOTE_BOOT_CONTROL_PROTOCOL, GetRemoteHotKeys) == 13 * 8, "remote boot control layout");
static_assert(sizeof(EFI_KEY_DATA) == 12, "the remote hot keys are 12 bytes apart");

struct PLATFORM_VIDEO_PATH_PROTOCOL {
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *GetVideoPath)(VOID);  // 0; may return NULL
};

struct PRE_END_OF_DXE_PROTOCOL;
struct PRE_END_OF_DXE_PROTOCOL {
  VOID *Reserved0;                                                          // 0
  EFI_STATUS(EFIAPI *BeforeEndOfDxe)(PRE_END_OF_DXE_PROTOCOL *This, BOOLEAN Flag);  // 1
};
static_assert(offsetof(PRE_END_OF_DXE_PROTOCOL, BeforeEndOfDxe) == 8, "pre-end-of-DXE layout");

// The boot flags are a byte block; these are the bytes and bits read.
inline constexpr UINTN PlatformBootFlagsSize = 12;
inline constexpr UINTN PlatformBootFlagsModeByte = 0;         // 0x16: no remote hot keys
inline constexpr UINT8 PlatformBootFlagsNoRemoteKeysMode = 0x16;
inline constexpr UINTN PlatformBootFlagsByte8 = 8;            // bit 5
inline constexpr UINTN PlatformBootFlagsByte11 = 11;          // bit 0

struct SETUP_ACCESS_PROTOCOL {
  EFI_STATUS(EFIAPI *CheckAccess)(VOID);    // 0: EFI_SUCCESS allows entering the firmware menu
  VOID *Reserved1;                          // 1
  EFI_STATUS(EFIAPI *BootStarted)(VOID);    // 2: told at the hot-key stage; result unused
  EFI_STATUS(EFIAPI *SecurityStage)(VOID);  // 3: told by the security stage; result unused
};
static_assert(offsetof(SETUP_ACCESS_PROTOCOL, BootStarted) == 16, "setup access layout");
static_assert(offsetof(SETUP_ACCESS_PROTOCOL, SecurityStage) == 24, "setup access layout");

struct PLATFORM_MODE_RESET_PROTOCOL {
  EFI_STATUS(EFIAPI *ResetPlatformMode)(VOID);  // 0
};
