#include "host/hii/PackageList.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "host/common/LittleEndian.h"
#include "host/hii/HiiPackageFormat.h"

namespace qx::host::hii {

namespace {

void appendGuid(std::vector<uint8_t>& out, const EFI_GUID& guid) {
  uint8_t bytes[16];
  writeLeGuid(bytes, guid);
  out.insert(out.end(), bytes, bytes + 16);
}

// Parsed string packages by their bytes. The driver registers the same few
// packages on every power-on; anything else (a fuzzer's inputs) only churns
// the cache, which forgets everything once it holds too many.
std::shared_ptr<const StringPackage> parseStringPackageOnce(std::span<const uint8_t> bytes) {
  constexpr size_t kCacheLimit = 64;
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const StringPackage>, std::less<>> cache;

  std::string key(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  {
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  auto strings = std::make_shared<StringPackage>();
  if (EFI_ERROR(parseStringPackage(bytes, *strings))) return nullptr;
  std::lock_guard lock(mutex);
  if (cache.size() >= kCacheLimit) cache.clear();
  cache.emplace(std::move(key), strings);
  return strings;
}

}  // namespace

EFI_STATUS parsePackageList(std::span<const uint8_t> bytes, PackageList& out) {
  out = PackageList{};
  if (bytes.size() < kPackageListHeaderSize + kPackageHeaderSize || readLe32(&bytes[16]) != bytes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList list;
  list.guid = readLeGuid(bytes.data());

  size_t at = kPackageListHeaderSize;
  for (;;) {
    if (bytes.size() - at < kPackageHeaderSize) return EFI_INVALID_PARAMETER;  // no END package
    uint32_t header = readLe32(&bytes[at]);
    uint32_t length = header & 0xFFFFFF;
    uint8_t type = static_cast<uint8_t>(header >> 24);
    if (length < kPackageHeaderSize || length > bytes.size() - at) return EFI_INVALID_PARAMETER;
    if (type == kPackageTypeEnd) {
      if (at + length != bytes.size()) return EFI_INVALID_PARAMETER;
      break;
    }
    Package package;
    package.type = type;
    package.bytes.assign(bytes.begin() + at, bytes.begin() + at + length);
    if (type == kPackageTypeStrings) {
      package.strings = parseStringPackageOnce(package.bytes);
      if (!package.strings) return EFI_INVALID_PARAMETER;
    } else if (type == kPackageTypeGuid) {
      if (length < kGuidPackageMinimumSize) return EFI_INVALID_PARAMETER;
      package.guid = readLeGuid(&package.bytes[kPackageHeaderSize]);
    }
    list.packages.push_back(std::move(package));
    at += length;
  }
  out = std::move(list);
  return EFI_SUCCESS;
}

std::vector<uint8_t> PackageList::serialize() const {
  std::vector<uint8_t> out;
  appendGuid(out, guid);
  out.resize(kPackageListHeaderSize);
  for (const Package& package : packages) out.insert(out.end(), package.bytes.begin(), package.bytes.end());
  uint8_t end[kPackageHeaderSize];
  writeLe32(end, kPackageHeaderSize | (uint32_t{kPackageTypeEnd} << 24));
  out.insert(out.end(), end, end + kPackageHeaderSize);
  writeLe32(&out[16], static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace qx::host::hii
