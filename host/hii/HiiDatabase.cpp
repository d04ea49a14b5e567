/*
 * Keeps the registered package lists in a vector, in registration order, and answers queries by
 * searching it linearly. Registration parses a list, optionally appends a device path package,
 * works out its language string and only then stores it under a new handle. The queries look the
 * handle up and copy data out under one size convention: a buffer that is too small gets the
 * needed size and no data. Handles are numbers made to look like pointers and are compared, never
 * dereferenced.
 */
#include "host/hii/HiiDatabase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/common/LittleEndian.h"
#include "host/hii/HiiPackageFormat.h"

namespace qx::host::hii {

namespace {

// Opaque handle values, far from any host address so that a caller that
// dereferences one fails at once.
constexpr uintptr_t kHandleBase = 0x4849'0000'0000;

// Folds only ASCII letters and needs equal lengths: "en-US" equals "EN-us", but "en" does not
// match "en-US".
bool sameTag(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The UEFI rule for output buffers: the size is always reported; the data is
// written only when it fits.
EFI_STATUS deliver(const void* data, size_t size, void* buffer, UINTN* bufferSize) {
  if (*bufferSize < size) {
    *bufferSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  // An empty result may come with a null buffer, which memcpy must not be given even for zero
  // bytes.
  if (size != 0) std::memcpy(buffer, data, size);
  *bufferSize = size;
  return EFI_SUCCESS;
}

// GetLanguages' answer, without the NUL: each language once, in stored order.
std::string joinedLanguages(const PackageList& list) {
  std::vector<std::string_view> seen;
  std::string joined;
  for (const Package& package : list.packages) {
    if (!package.strings) continue;
    std::string_view tag = package.strings->language;
    // The first spelling wins: packages tagged "en-US", "fr-FR" and "EN-us" give "en-US;fr-FR".
    if (std::any_of(seen.begin(), seen.end(), [&](std::string_view other) { return sameTag(other, tag); })) continue;
    if (!seen.empty()) joined += ';';
    joined += tag;
    seen.push_back(tag);
  }
  return joined;
}

// The guid is dereferenced only for the GUID type, so it may be null for other types;
// listPackageLists checks this beforehand. The type for all packages matches even a list that
// holds none.
bool listMatches(const PackageList& list, uint8_t type, const EFI_GUID* guid) {
  if (type == kPackageTypeAll) return true;
  return std::any_of(list.packages.begin(), list.packages.end(), [&](const Package& package) {
    return package.type == type && (type != kPackageTypeGuid || (package.guid && *package.guid == *guid));
  });
}

}  // namespace

// The pointer leads into the vector, so it is good only until the next registration or removal.
const HiiDatabase::Registration* HiiDatabase::find(HiiHandle handle) const {
  auto found = std::find_if(registrations_.begin(), registrations_.end(),
                            [&](const Registration& registration) { return registration.handle == handle; });
  return found == registrations_.end() ? nullptr : &*found;
}

EFI_STATUS HiiDatabase::newPackageList(std::span<const uint8_t> list, EFI_HANDLE driverHandle,
                                       std::optional<std::span<const uint8_t>> devicePath, HiiHandle* handle) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  try {
    // Built aside as a local, so that a parse failure or an exception leaves the stored
    // registrations as they were.
    Registration registration{nullptr, driverHandle, {}, {}};
    if (EFI_ERROR(parsePackageList(list, registration.list))) return EFI_INVALID_PARAMETER;
    if (devicePath) {
      Package package;
      package.type = kPackageTypeDevicePath;
      // Subtracting on the constant side keeps a huge path size from wrapping the sum.
      if (devicePath->size() > kMaxPackageLength - kPackageHeaderSize) return EFI_INVALID_PARAMETER;
      package.bytes.reserve(kPackageHeaderSize + devicePath->size());
      package.bytes.resize(kPackageHeaderSize);
      // The package header is one little-endian word, with the length, header included, in the low
      // 24 bits and the type in the top 8. A 20-byte path gives a length of 24.
      writeLe32(package.bytes.data(), static_cast<uint32_t>(kPackageHeaderSize + devicePath->size()) |
                                          (uint32_t{kPackageTypeDevicePath} << 24));
      package.bytes.insert(package.bytes.end(), devicePath->begin(), devicePath->end());
      registration.list.packages.push_back(std::move(package));
    }
    // Computed once here; getLanguages relies on the stored list not changing afterwards.
    registration.languages = joinedLanguages(registration.list);
    // The counter only goes up, so removing a list does not free its number for reuse. The first
    // handle is the base plus 1.
    registration.handle = reinterpret_cast<HiiHandle>(kHandleBase + ++lastHandle_);
    // This can still throw, so the caller's handle is written only after it succeeds.
    registrations_.push_back(std::move(registration));
    *handle = registrations_.back().handle;
    return EFI_SUCCESS;
  } catch (const std::bad_alloc&) {
    // Allocation failure becomes a status here, so that it does not unwind into the caller.
    return EFI_OUT_OF_RESOURCES;
  }
}

EFI_STATUS HiiDatabase::removePackageList(HiiHandle handle) {
  auto found = std::find_if(registrations_.begin(), registrations_.end(),
                            [&](const Registration& registration) { return registration.handle == handle; });
  if (found == registrations_.end()) return EFI_NOT_FOUND;
  // Erasing shifts the later registrations down, which keeps their order but moves them in memory.
  registrations_.erase(found);
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::listPackageLists(uint8_t packageType, const EFI_GUID* packageGuid, UINTN* bufferLength,
                                         HiiHandle* handles) const {
  // A null buffer with length zero is let through: it is how a caller asks for the needed size.
  if (bufferLength == nullptr || (handles == nullptr && *bufferLength != 0)) return EFI_INVALID_PARAMETER;
  if (packageType == kPackageTypeGuid && packageGuid == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<HiiHandle> matching;
  for (const Registration& registration : registrations_) {
    if (listMatches(registration.list, packageType, packageGuid)) matching.push_back(registration.handle);
  }
  // Must come before deliver, which would report success for an empty result.
  if (matching.empty()) return EFI_NOT_FOUND;
  // Sizes are in bytes, not handles: three matches need 24 bytes with 8-byte pointers.
  return deliver(matching.data(), matching.size() * sizeof(HiiHandle), handles, bufferLength);
}

EFI_STATUS HiiDatabase::exportPackageLists(HiiHandle handle, UINTN* bufferSize, void* buffer) const {
  if (bufferSize == nullptr || (buffer == nullptr && *bufferSize != 0)) return EFI_INVALID_PARAMETER;
  const Registration* registration = nullptr;
  // A null handle skips the lookup and leaves registration null, which below means every list.
  if (handle != nullptr && (registration = find(handle)) == nullptr) return EFI_NOT_FOUND;
  size_t size = 0;
  if (registration != nullptr) {
    size = registration->list.serializedSize();
  } else {
    for (const Registration& each : registrations_) size += each.list.serializedSize();
  }
  // The total is checked before anything is written, so an export is never partial. An empty
  // database exported with a null handle succeeds with size 0.
  if (*bufferSize < size) {
    *bufferSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  if (registration != nullptr) {
    registration->list.serializeInto(out);
  } else {
    for (const Registration& each : registrations_) {
      each.list.serializeInto(out);
      // Advances by the same size that was summed above, so serializeInto has to write exactly
      // serializedSize bytes.
      out += each.list.serializedSize();
    }
  }
  *bufferSize = size;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::getPackageListHandle(HiiHandle handle, EFI_HANDLE* driverHandle) const {
  if (driverHandle == nullptr) return EFI_INVALID_PARAMETER;
  const Registration* registration = find(handle);
  if (registration == nullptr) return EFI_NOT_FOUND;
  *driverHandle = registration->driverHandle;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::getString(std::string_view language, HiiHandle handle, uint16_t stringId, CHAR16* string,
                                  UINTN* stringSize) const {
  if (stringSize == nullptr || (string == nullptr && *stringSize != 0)) return EFI_INVALID_PARAMETER;
  const Registration* registration = find(handle);
  if (registration == nullptr) return EFI_NOT_FOUND;

  bool inOtherLanguage = false;
  for (const Package& package : registration->list.packages) {
    if (!package.strings) continue;
    const StringPackage::Entry* entry = package.strings->find(stringId);
    if (entry == nullptr) continue;
    if (!sameTag(package.strings->language, language)) {
      // Remembered only to choose the final status; a later package may still hold the id in the
      // wanted language.
      inOtherLanguage = true;
      continue;
    }
    // Ends the search even if a later package of this language has the id, and comes before the
    // size check, so a size query gets this status too.
    if (entry->encoding == StringPackage::Encoding::Unrenderable) return EFI_UNSUPPORTED;
    // The entry's length leaves out the NUL: a string of 2 units needs 6 bytes.
    size_t size = (size_t{entry->length} + 1) * sizeof(CHAR16);
    if (*stringSize < size) {
      *stringSize = size;
      return EFI_BUFFER_TOO_SMALL;
    }
    package.strings->copyText(*entry, string);
    string[entry->length] = u'\0';
    *stringSize = size;
    return EFI_SUCCESS;
  }
  return inOtherLanguage ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
}

EFI_STATUS HiiDatabase::getLanguages(HiiHandle handle, CHAR8* languages, UINTN* languagesSize) const {
  if (languagesSize == nullptr || (languages == nullptr && *languagesSize != 0)) return EFI_INVALID_PARAMETER;
  const Registration* registration = find(handle);
  if (registration == nullptr) return EFI_NOT_FOUND;
  // The added 1 copies the NUL of c_str(), so a list without string packages still yields one
  // byte.
  return deliver(registration->languages.c_str(), registration->languages.size() + 1, languages, languagesSize);
}

}  // namespace qx::host::hii
