// The platform's secure-boot configuration service: holds a pending change
// of the secure-boot configuration and applies it when told to. Every
// member is called without an interface pointer.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID SecureBootConfigProtocolGuid = {0x6C713F9C, 0xB93A, 0x481F, {0x8A, 0x0A, 0xA3, 0x2E, 0xEB, 0xCC, 0xE6, 0x26}};

// The request byte member 5 fills; the caller presets it to "none".
inline constexpr UINT8 SecureBootRequestNone = 5;

typedef EFI_STATUS(EFIAPI* SECURE_BOOT_CONFIG_ACTION)(VOID);
typedef BOOLEAN(EFIAPI* SECURE_BOOT_CONFIG_QUERY)(VOID);
typedef EFI_STATUS(EFIAPI* SECURE_BOOT_CONFIG_SET)(IN BOOLEAN Value);
typedef EFI_STATUS(EFIAPI* SECURE_BOOT_CONFIG_GET_REQUEST)(IN OUT UINT8* Request);

// What each member does to the keys and variables is the service's; the
// firmware only calls them in the order a request needs.
struct SECURE_BOOT_CONFIG_PROTOCOL {
  SECURE_BOOT_CONFIG_ACTION Member0;
  SECURE_BOOT_CONFIG_ACTION Member1;
  SECURE_BOOT_CONFIG_QUERY Member2;           // returns the value handed back to member 3
  SECURE_BOOT_CONFIG_SET Member3;
  SECURE_BOOT_CONFIG_SET Member4;
  SECURE_BOOT_CONFIG_GET_REQUEST GetRequest;  // member 5
  SECURE_BOOT_CONFIG_ACTION RequestDone;      // member 6: once per processed request
  SECURE_BOOT_CONFIG_ACTION Member7;          // applies request 6
};
static_assert(sizeof(SECURE_BOOT_CONFIG_PROTOCOL) == 64, "SECURE_BOOT_CONFIG_PROTOCOL layout");
static_assert(offsetof(SECURE_BOOT_CONFIG_PROTOCOL, GetRequest) == 40, "SECURE_BOOT_CONFIG_PROTOCOL layout");
