// SMBIOS protocol (PI): adds, updates, removes and walks SMBIOS records.
#pragma once

#include <uefi/Base.h>
#include <uefi/Smbios.h>

// Gives access to the firmware's SMBIOS records through a function table found by this GUID.
// Records are identified by handle: adding one yields a handle, which updating a string or
// removing the record then takes. Walking the records reuses one handle variable as a cursor that
// the firmware advances on each successful call.
inline constexpr EFI_GUID gEfiSmbiosProtocolGuid = {0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

typedef SMBIOS_TYPE EFI_SMBIOS_TYPE;
typedef SMBIOS_HANDLE EFI_SMBIOS_HANDLE;
typedef SMBIOS_STRUCTURE EFI_SMBIOS_TABLE_HEADER;

// As a GetNext start handle: begin with the first record. As an Add handle:
// let the producer pick one.
inline constexpr EFI_SMBIOS_HANDLE SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;
inline constexpr UINTN SMBIOS_STRING_MAX_LENGTH = 64;

struct EFI_SMBIOS_PROTOCOL;

// No record size is passed, so the strings after the formatted area must end with a double NUL for
// the producer to find the end.
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_ADD)(IN CONST EFI_SMBIOS_PROTOCOL* This, IN EFI_HANDLE ProducerHandle OPTIONAL,
                                            IN OUT EFI_SMBIOS_HANDLE* SmbiosHandle,
                                            IN EFI_SMBIOS_TABLE_HEADER* Record);
// String numbers count from 1, as in the record fields that refer to them.
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_UPDATE_STRING)(IN CONST EFI_SMBIOS_PROTOCOL* This,
                                                      IN EFI_SMBIOS_HANDLE* SmbiosHandle, IN UINTN* StringNumber,
                                                      IN CHAR8* String);
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_REMOVE)(IN CONST EFI_SMBIOS_PROTOCOL* This, IN EFI_SMBIOS_HANDLE SmbiosHandle);
// Leave the handle variable untouched between calls and stop on an error status. A null Type
// matches every record type.
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_GET_NEXT)(IN CONST EFI_SMBIOS_PROTOCOL* This,
                                                 IN OUT EFI_SMBIOS_HANDLE* SmbiosHandle,
                                                 IN EFI_SMBIOS_TYPE* Type OPTIONAL,
                                                 OUT EFI_SMBIOS_TABLE_HEADER** Record,
                                                 OUT EFI_HANDLE* ProducerHandle OPTIONAL);

struct EFI_SMBIOS_PROTOCOL {
  EFI_SMBIOS_ADD Add;
  EFI_SMBIOS_UPDATE_STRING UpdateString;
  EFI_SMBIOS_REMOVE Remove;
  EFI_SMBIOS_GET_NEXT GetNext;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
// The two version bytes end at 34; padding to eight-byte alignment makes 40.
static_assert(sizeof(EFI_SMBIOS_PROTOCOL) == 40, "EFI_SMBIOS_PROTOCOL layout");
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, MajorVersion) == 32, "EFI_SMBIOS_PROTOCOL layout");
