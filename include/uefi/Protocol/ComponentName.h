// Component names: human-readable driver and controller names, in ISO 639-2
// languages (COMPONENT_NAME) and RFC 4646 languages (COMPONENT_NAME2).
#pragma once

#include <uefi/Base.h>

// Lets a caller ask a driver for its own name and for the names of the controllers it manages. The
// two protocols have the same three members in the same order and differ in how languages are
// written, so a caller picks a code from SupportedLanguages and passes it to the functions of that
// same protocol.
inline constexpr EFI_GUID gEfiComponentNameProtocolGuid = {0x107A772C, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiComponentName2ProtocolGuid = {0x6A7A5CFF, 0xE8D9, 0x4F70, {0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14}};

struct EFI_COMPONENT_NAME_PROTOCOL;
struct EFI_COMPONENT_NAME2_PROTOCOL;

// DriverName receives a pointer to the driver's own string, which the caller must not change or
// free.
typedef EFI_STATUS(EFIAPI* EFI_COMPONENT_NAME_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME_PROTOCOL* This,
                                                                IN CONST CHAR8* Language, OUT CHAR16** DriverName);
// With a NULL ChildHandle the name of the controller itself is requested; otherwise, that of the
// child.
typedef EFI_STATUS(EFIAPI* EFI_COMPONENT_NAME_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME_PROTOCOL* This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                    IN CONST CHAR8* Language,
                                                                    OUT CHAR16** ControllerName);

struct EFI_COMPONENT_NAME_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  // There are no separators, so step three characters at a time: "engfra" is eng, then fra.
  CHAR8* SupportedLanguages;  // concatenated 3-letter codes
};
static_assert(sizeof(EFI_COMPONENT_NAME_PROTOCOL) == 24, "EFI_COMPONENT_NAME_PROTOCOL layout");

typedef EFI_STATUS(EFIAPI* EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL* This,
                                                                 IN CONST CHAR8* Language, OUT CHAR16** DriverName);
typedef EFI_STATUS(EFIAPI* EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(IN EFI_COMPONENT_NAME2_PROTOCOL* This,
                                                                     IN EFI_HANDLE ControllerHandle,
                                                                     IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                     IN CONST CHAR8* Language,
                                                                     OUT CHAR16** ControllerName);

// A separate struct with its own function types, so the compiler rejects passing one protocol's
// This to the other's functions.
struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  // Codes vary in length, so split at the semicolons: "en;fr-FR" holds two.
  CHAR8* SupportedLanguages;  // ';'-separated RFC 4646 codes
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24, "EFI_COMPONENT_NAME2_PROTOCOL layout");
