// The maker's services the POST notices ask: whether the firmware is a
// production build, whether the factory configuration is complete, and which
// platform message to show above the firmware version. Every member is called
// without an interface pointer.
#pragma once

#include <uefi/Base.h>
#include <uefi/HiiPackage.h>

inline constexpr EFI_GUID gProductionFirmwareQueryGuid = {0xD97D15AC, 0xB7E1, 0x48EE, {0x85, 0xFB, 0x0A, 0x2B, 0x90, 0x15, 0xA9, 0x2D}};
inline constexpr EFI_GUID gConfigurationCompleteQueryGuid = {0x1288E7A9, 0x0F36, 0x4566, {0xB9, 0xFE, 0xBB, 0x32, 0x8C, 0xBC, 0xFB, 0x58}};
inline constexpr EFI_GUID gPostMessageStringProtocolGuid = {0xBD5C43F3, 0x7BEB, 0x4764, {0x85, 0x5C, 0x22, 0xA1, 0xD7, 0x93, 0xAD, 0xEC}};

typedef BOOLEAN(EFIAPI* QX_BOOLEAN_QUERY)(VOID);

struct QX_PRODUCTION_FIRMWARE_QUERY_PROTOCOL {
  QX_BOOLEAN_QUERY IsProductionFirmware;  // member 0: TRUE for a production build
};
static_assert(sizeof(QX_PRODUCTION_FIRMWARE_QUERY_PROTOCOL) == 8, "QX_PRODUCTION_FIRMWARE_QUERY_PROTOCOL layout");

struct QX_CONFIGURATION_COMPLETE_QUERY_PROTOCOL {
  QX_BOOLEAN_QUERY IsConfigurationComplete;  // member 0: TRUE when the factory configuration is complete
};
static_assert(sizeof(QX_CONFIGURATION_COMPLETE_QUERY_PROTOCOL) == 8, "QX_CONFIGURATION_COMPLETE_QUERY_PROTOCOL layout");

// The message the POST screen shows: the package list and the string id of
// message Which (the POST screen asks for message 1).
inline constexpr UINTN PostMessageFooter = 1;

typedef EFI_STATUS(EFIAPI* QX_GET_POST_MESSAGE_STRING)(IN UINTN Which, OUT EFI_HII_HANDLE* HiiHandle,
                                                      OUT UINT16* StringId);

struct QX_POST_MESSAGE_STRING_PROTOCOL {
  QX_GET_POST_MESSAGE_STRING GetPostMessageString;  // member 0
};
static_assert(sizeof(QX_POST_MESSAGE_STRING_PROTOCOL) == 8, "QX_POST_MESSAGE_STRING_PROTOCOL layout");
