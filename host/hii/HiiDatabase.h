#pragma once
// The firmware's HII database, for the calls of EFI_HII_DATABASE_PROTOCOL and
// EFI_HII_STRING_PROTOCOL that this machine answers. Each call keeps the
// status rules of the UEFI specification; the protocol thunks
// (HiiProtocols.h) forward to it unchanged.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/Base.h>

#include "host/hii/PackageList.h"

namespace qx::host::hii {

// EFI_HII_HANDLE of the published interfaces.
using HiiHandle = void*;

class HiiDatabase {
 public:
  struct Registration {
    HiiHandle handle;
    EFI_HANDLE driverHandle;
    PackageList list;
    std::string languages;  // what GetLanguages answers, without its NUL
  };

  // NewPackageList over the list's PackageLength bytes. EFI_INVALID_PARAMETER
  // for a NULL handle pointer or a broken list (parsePackageList); the
  // database is then unchanged. devicePath, when given, becomes a device-path
  // package at the end of the list (the driver handle's device path). Lists
  // with the same GUID may be registered any number of times; each gets a
  // handle of its own, never one used before in this power-on.
  EFI_STATUS newPackageList(std::span<const uint8_t> list, EFI_HANDLE driverHandle,
                            std::optional<std::span<const uint8_t>> devicePath, HiiHandle* handle);
  // RemovePackageList. EFI_NOT_FOUND for a handle not in the database.
  EFI_STATUS removePackageList(HiiHandle handle);

  // ListPackageLists: the handles of the lists holding a package of the type
  // (every list for type 0; for the GUID type, a GUID package with that GUID),
  // in registration order. EFI_INVALID_PARAMETER for a NULL length, handles
  // NULL with a non-zero length, or the GUID type without a GUID;
  // EFI_NOT_FOUND when no list matches; EFI_BUFFER_TOO_SMALL with the size
  // needed in *bufferLength.
  EFI_STATUS listPackageLists(uint8_t packageType, const EFI_GUID* packageGuid, UINTN* bufferLength,
                              HiiHandle* handles) const;
  // ExportPackageLists: the list of the handle, or every list back to back
  // for a NULL handle. EFI_INVALID_PARAMETER for a NULL size or a NULL buffer
  // with a non-zero size; EFI_NOT_FOUND for an unknown handle;
  // EFI_BUFFER_TOO_SMALL with the size needed.
  EFI_STATUS exportPackageLists(HiiHandle handle, UINTN* bufferSize, void* buffer) const;
  // GetPackageListHandle. EFI_INVALID_PARAMETER for a NULL driverHandle,
  // EFI_NOT_FOUND for an unknown handle.
  EFI_STATUS getPackageListHandle(HiiHandle handle, EFI_HANDLE* driverHandle) const;

  // GetString: the string with its NUL, from the first string package of
  // the language (compared without regard to case) that holds the id.
  // EFI_INVALID_PARAMETER for a NULL size or a NULL string with a non-zero
  // size; EFI_NOT_FOUND for an unknown handle or an id no language has;
  // EFI_INVALID_LANGUAGE when the id exists, but not in this language;
  // EFI_UNSUPPORTED for a string whose encoding the host cannot render;
  // EFI_BUFFER_TOO_SMALL with the size needed in bytes.
  EFI_STATUS getString(std::string_view language, HiiHandle handle, uint16_t stringId, CHAR16* string,
                       UINTN* stringSize) const;
  // GetLanguages: the languages of the list's string packages in stored
  // order, each once, separated by ';', with a NUL. EFI_INVALID_PARAMETER for
  // a NULL size or a NULL buffer with a non-zero size; EFI_NOT_FOUND for an
  // unknown handle; EFI_BUFFER_TOO_SMALL with the size needed in bytes.
  EFI_STATUS getLanguages(HiiHandle handle, CHAR8* languages, UINTN* languagesSize) const;

  const std::vector<Registration>& registrations() const { return registrations_; }
  const Registration* find(HiiHandle handle) const;

 private:
  std::vector<Registration> registrations_;
  uintptr_t lastHandle_ = 0;
};

}  // namespace qx::host::hii
