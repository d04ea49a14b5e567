/*
 * Puts C-style protocol tables in front of the HII database, so that a driver can call it through
 * plain function pointers. A thunk enters the firmware first, then recovers its owning object from
 * the protocol pointer where it needs one, and hands the work to the database. Registering and
 * removing a package list also leave an entry in the timeline. Operations the host does not offer
 * answer with a fixed status and change nothing.
 */
#include "host/hii/HiiProtocols.h"

#include <cstddef>
#include <string>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePath.h"
#include "host/hii/HiiPackageFormat.h"
#include "host/machine/Timeline.h"

namespace qx::host::hii {

namespace {

// A device path longer than this is not one the firmware would hold.
constexpr size_t kMaxDevicePathSize = 0x10000;

// Keeps the low 32 bits of the handle, in decimal, so that timeline fields and summaries name a
// handle in the same way.
std::string handleText(EFI_HII_HANDLE handle) {
  return std::to_string(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFF);
}

// --- EFI_HII_DATABASE_PROTOCOL -------------------------------------------------

EFI_STATUS EFIAPI newPackageList(const EFI_HII_DATABASE_PROTOCOL* self, const EFI_HII_PACKAGE_LIST_HEADER* list,
                                 EFI_HANDLE driverHandle, EFI_HII_HANDLE* handle) {
  Firmware::enter();
  HiiProtocols& hii = HiiProtocols::from(self);
  // Returns before anything is recorded: without a list there is no GUID to report, and without a
  // handle no place for the result.
  if (list == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
  const auto* bytes = reinterpret_cast<const uint8_t*>(list);
  // The call passes no separate size, so the list's own PackageLength decides how many bytes the
  // database is given to parse.
  uint32_t length = list->PackageLength;
  // Stands when the length is below the 20 header bytes: the database is then not called, yet the
  // refusal still reaches the timeline.
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (length >= kPackageListHeaderSize) {
    // Stays empty when there is no driver handle, no device path on it, or no size found within
    // the limit. None of these stops the registration; the database is just told that there is no
    // path.
    std::optional<std::vector<uint8_t>> devicePath;
    if (driverHandle != nullptr) {
      auto* path = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
          hii.firmware().handles().find(driverHandle, gEfiDevicePathProtocolGuid));
      if (path != nullptr) {
        if (auto size = devicePathSize(path, kMaxDevicePathSize)) {
          const auto* pathBytes = reinterpret_cast<const uint8_t*>(path);
          devicePath.emplace(pathBytes, pathBytes + *size);
        }
      }
    }
    // The span passed here views the local copy of the device path, so that copy has to live until
    // the call returns.
    status = hii.database().newPackageList(
        std::span<const uint8_t>(bytes, length), driverHandle,
        devicePath ? std::optional<std::span<const uint8_t>>(*devicePath) : std::nullopt, handle);
  }

  // Built member by member: the initializer-list form builds and checks a
  // pair array for every member first.
  const std::string guid = guidToText(list->PackageListGuid);
  nlohmann::json::object_t fields;
  fields.emplace("guid", guid);
  fields.emplace("size", length);
  fields.emplace("status", statusName(status));
  std::string summary = "HII package list " + guid;
  if (!EFI_ERROR(status)) {
    // Relies on a successful registration having stored a handle that the database can find; the
    // result is dereferenced unchecked.
    const HiiDatabase::Registration* registration = hii.database().find(*handle);
    nlohmann::json::array_t languages;
    languages.reserve(registration->list.packages.size());
    for (const Package& package : registration->list.packages) {
      // One entry per string package, so two packages of the same language are listed and counted
      // twice, while packages of other types add nothing.
      if (package.strings) languages.emplace_back(package.strings->language);
    }
    // Taken before the array is moved into the fields, after which its size could no longer be
    // relied on for the summary.
    const size_t languageCount = languages.size();
    fields.emplace("handle", handleText(*handle));
    fields.emplace("languages", std::move(languages));
    summary += " registered as handle " + handleText(*handle) + " (" + std::to_string(languageCount) + " languages)";
  } else {
    summary += " refused: " + statusName(status);
  }
  hii.firmware().timeline().record("hii-register", std::move(fields), std::move(summary));
  return status;
}

EFI_STATUS EFIAPI removePackageList(const EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle) {
  Firmware::enter();
  HiiProtocols& hii = HiiProtocols::from(self);
  // The result is recorded whether or not the removal worked, so the status in the entry is what
  // tells the two apart.
  EFI_STATUS status = hii.database().removePackageList(handle);
  hii.firmware().timeline().record("hii-remove", {{"handle", handleText(handle)}, {"status", statusName(status)}},
                                   "HII package list handle " + handleText(handle) + " removed: " + statusName(status));
  return status;
}

EFI_STATUS EFIAPI updatePackageList(const EFI_HII_DATABASE_PROTOCOL*, EFI_HII_HANDLE,
                                    const EFI_HII_PACKAGE_LIST_HEADER*) {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI listPackageLists(const EFI_HII_DATABASE_PROTOCOL* self, UINT8 packageType,
                                   const EFI_GUID* packageGuid, UINTN* handleBufferLength, EFI_HII_HANDLE* handles) {
  Firmware::enter();
  return HiiProtocols::from(self).database().listPackageLists(packageType, packageGuid, handleBufferLength, handles);
}

EFI_STATUS EFIAPI exportPackageLists(const EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle, UINTN* bufferSize,
                                     EFI_HII_PACKAGE_LIST_HEADER* buffer) {
  Firmware::enter();
  return HiiProtocols::from(self).database().exportPackageLists(handle, bufferSize, buffer);
}

EFI_STATUS EFIAPI registerPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, UINT8, const EFI_GUID*,
                                        EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE, EFI_HANDLE*) {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI unregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL*, EFI_HANDLE) {
  Firmware::enter();
  // Registering a notification is unsupported, so no handle passed here can name an existing one.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI findKeyboardLayouts(EFI_HII_DATABASE_PROTOCOL*, UINT16* length, EFI_GUID*) {
  Firmware::enter();
  if (length == nullptr) return EFI_INVALID_PARAMETER;
  // With no keyboard layouts to report, the caller's length is left as it was.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI getKeyboardLayout(EFI_HII_DATABASE_PROTOCOL*, const EFI_GUID*, UINT16* length,
                                    EFI_HII_KEYBOARD_LAYOUT*) {
  Firmware::enter();
  if (length == nullptr) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI setKeyboardLayout(EFI_HII_DATABASE_PROTOCOL*, const EFI_GUID*) {
  Firmware::enter();
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI getPackageListHandle(EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle,
                                       EFI_HANDLE* driverHandle) {
  Firmware::enter();
  return HiiProtocols::from(self).database().getPackageListHandle(handle, driverHandle);
}

// --- EFI_HII_STRING_PROTOCOL ----------------------------------------------------

EFI_STATUS EFIAPI newString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, EFI_STRING_ID*, const CHAR8*, const CHAR16*,
                            const EFI_STRING, const EFI_FONT_INFO*) {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

// Language tags are short; a longer "tag" is not one.
constexpr size_t kMaxLanguageLength = 256;

// Reads at most 256 bytes, so an unterminated string cannot lead the scan further. A tag of 255
// characters passes, while one of 256 is refused even if a NUL follows it. An empty string gives
// an empty view, which differs from the nullopt for null.
std::optional<std::string_view> boundedAscii(const CHAR8* text) {
  if (text == nullptr) return std::nullopt;
  size_t length = 0;
  while (length < kMaxLanguageLength && text[length] != '\0') ++length;
  if (length == kMaxLanguageLength) return std::nullopt;
  return std::string_view(text, length);
}

EFI_STATUS EFIAPI getString(const EFI_HII_STRING_PROTOCOL* self, const CHAR8* language, EFI_HII_HANDLE handle,
                            EFI_STRING_ID stringId, EFI_STRING string, UINTN* stringSize, EFI_FONT_INFO** fontInfo) {
  Firmware::enter();
  std::optional<std::string_view> tag = boundedAscii(language);
  // A refused tag returns before the output parameters are touched, so fontInfo is cleared only
  // for a usable tag.
  if (!tag) return EFI_INVALID_PARAMETER;
  if (fontInfo != nullptr) *fontInfo = nullptr;  // the host keeps no font information
  return HiiProtocols::from(self).database().getString(*tag, handle, stringId, string, stringSize);
}

EFI_STATUS EFIAPI setString(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, EFI_STRING_ID, const CHAR8*,
                            const EFI_STRING, const EFI_FONT_INFO*) {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI getLanguages(const EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE handle, CHAR8* languages,
                               UINTN* languagesSize) {
  Firmware::enter();
  return HiiProtocols::from(self).database().getLanguages(handle, languages, languagesSize);
}

EFI_STATUS EFIAPI getSecondaryLanguages(const EFI_HII_STRING_PROTOCOL*, EFI_HII_HANDLE, const CHAR8*, CHAR8*, UINTN*) {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

}  // namespace

// The tables are filled by position, so the functions must stand in the order in which the
// protocol structures declare their members. The stored this pointer is what the thunks follow
// back, so the object has to stay at its address while a driver holds either interface; a copy
// would still lead to the original.
HiiProtocols::HiiProtocols(Firmware& firmware)
    : interfaces_{{newPackageList, removePackageList, updatePackageList, listPackageLists, exportPackageLists,
                   registerPackageNotify, unregisterPackageNotify, findKeyboardLayouts, getKeyboardLayout,
                   setKeyboardLayout, getPackageListHandle},
                  {newString, getString, setString, getLanguages, getSecondaryLanguages},
                  this},
      firmware_(firmware) {}

// The cast works because database is the first member of Interfaces and so shares its address.
// Moving another member in front of it would break this lookup.
HiiProtocols& HiiProtocols::from(const EFI_HII_DATABASE_PROTOCOL* protocol) {
  return *reinterpret_cast<const Interfaces*>(protocol)->owner;
}

// The string table lies behind the database table, so its offset is subtracted first. With
// eight-byte pointers, the 11 database functions take 88 bytes, and a protocol pointer at base +
// 88 leads back to base, where the owner can be read.
HiiProtocols& HiiProtocols::from(const EFI_HII_STRING_PROTOCOL* protocol) {
  auto address = reinterpret_cast<uintptr_t>(protocol) - offsetof(Interfaces, string);
  return *reinterpret_cast<const Interfaces*>(address)->owner;
}

}  // namespace qx::host::hii
