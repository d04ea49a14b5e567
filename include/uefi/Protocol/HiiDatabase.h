// HII database protocol: registers, lists and exports package lists.
#pragma once

#include <uefi/Base.h>
#include <uefi/HiiPackage.h>

// Declares the interface to the central store of HII package lists, which hold resources such as
// strings, forms, fonts and keyboard layouts. A driver registers a list with NewPackageList and
// receives a handle, which the update, export and removal calls then take to name that list. Other
// code can discover lists by package type or ask to be notified when packages change.
inline constexpr EFI_GUID gEfiHiiDatabaseProtocolGuid = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};

struct EFI_HII_DATABASE_PROTOCOL;

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// The notification types are distinct bits, although the callback is told about one event at a
// time. NEW_PACK and ADD_PACK differ: the first concerns a newly registered list, the second a
// package added to a list by an update.
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_NEW_PACK = 0x00000001;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_REMOVE_PACK = 0x00000002;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_EXPORT_PACK = 0x00000004;
inline constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_ADD_PACK = 0x00000008;

// PackageGuid matters just for packages of the GUID type; for other package types it is NULL.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_NOTIFY)(IN UINT8 PackageType, IN CONST EFI_GUID* PackageGuid,
                                                     IN CONST EFI_HII_PACKAGE_HEADER* Package,
                                                     IN EFI_HII_HANDLE Handle,
                                                     IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// DriverHandle ties the list to the driver that owns it, and GetPackageListHandle later returns
// it. Keep the HII handle, as it is needed to remove the list when the driver unloads.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_NEW_PACK)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                       IN CONST EFI_HII_PACKAGE_LIST_HEADER* PackageList,
                                                       IN EFI_HANDLE DriverHandle OPTIONAL,
                                                       OUT EFI_HII_HANDLE* Handle);
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_REMOVE_PACK)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                          IN EFI_HII_HANDLE Handle);
// Packages in the new list replace those of the same type under Handle, while packages of types it
// does not mention stay in place. The handle remains valid.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_UPDATE_PACK)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                          IN EFI_HII_HANDLE Handle,
                                                          IN CONST EFI_HII_PACKAGE_LIST_HEADER* PackageList);
// HandleBufferLength counts bytes, not handles: 24 bytes hold three 8-byte handles. Call with
// length zero to get EFI_BUFFER_TOO_SMALL and the needed size, allocate, then call again.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_LIST_PACKS)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                         IN UINT8 PackageType, IN CONST EFI_GUID* PackageGuid,
                                                         IN OUT UINTN* HandleBufferLength,
                                                         OUT EFI_HII_HANDLE* Handle);
// A NULL Handle exports the whole database, so Buffer may then hold several package lists back to
// back; step through them by the length in their headers.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_EXPORT_PACKS)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                           IN EFI_HII_HANDLE Handle, IN OUT UINTN* BufferSize,
                                                           OUT EFI_HII_PACKAGE_LIST_HEADER* Buffer);
// NotifyHandle is the sole key for UnregisterPackageNotify. Unregister before the code holding the
// callback is unloaded, or the database would call into freed memory.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_REGISTER_NOTIFY)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                              IN UINT8 PackageType,
                                                              IN CONST EFI_GUID* PackageGuid,
                                                              IN EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                              IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                              OUT EFI_HANDLE* NotifyHandle);
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_UNREGISTER_NOTIFY)(IN CONST EFI_HII_DATABASE_PROTOCOL* This,
                                                                IN EFI_HANDLE NotificationHandle);
// The length is a 16-bit byte count, so pass the address of a UINT16 and not of a UINTN. At 16
// bytes per GUID, 48 means three layouts.
typedef EFI_STATUS(EFIAPI* EFI_HII_FIND_KEYBOARD_LAYOUTS)(IN EFI_HII_DATABASE_PROTOCOL* This,
                                                           IN OUT UINT16* KeyGuidBufferLength,
                                                           OUT EFI_GUID* KeyGuidBuffer);
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_KEYBOARD_LAYOUT)(IN EFI_HII_DATABASE_PROTOCOL* This,
                                                         IN CONST EFI_GUID* KeyGuid,
                                                         IN OUT UINT16* KeyboardLayoutLength,
                                                         OUT EFI_HII_KEYBOARD_LAYOUT* KeyboardLayout);
typedef EFI_STATUS(EFIAPI* EFI_HII_SET_KEYBOARD_LAYOUT)(IN EFI_HII_DATABASE_PROTOCOL* This,
                                                         IN CONST EFI_GUID* KeyGuid);
// The keyboard calls and this one take a non-const This, unlike the seven before them, so they
// cannot be called through a pointer to a const protocol.
typedef EFI_STATUS(EFIAPI* EFI_HII_DATABASE_GET_PACK_HANDLE)(IN EFI_HII_DATABASE_PROTOCOL* This,
                                                              IN EFI_HII_HANDLE PackageListHandle,
                                                              OUT EFI_HANDLE* DriverHandle);

// Callers reach the functions by offset, so reordering or inserting members would send their calls
// to the wrong function.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};
// Eleven 8-byte pointers make 88.
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "EFI_HII_DATABASE_PROTOCOL layout");
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, ListPackageLists) == 24, "EFI_HII_DATABASE_PROTOCOL layout");
// Ten pointers come before this member, so it starts at byte 80.
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 80, "EFI_HII_DATABASE_PROTOCOL layout");
