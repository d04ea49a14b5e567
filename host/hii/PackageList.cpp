/*
 * Turns the bytes of a package list into checked packages and writes them back out in the same
 * order. Parsing walks from one package header to the next until the END package, which is not
 * stored but added again on output. String packages go through a process-wide cache guarded by a
 * mutex, so equal bytes can share one parsed object; other packages keep a copy of their bytes.
 */
#include "host/hii/PackageList.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "host/common/LittleEndian.h"
#include "host/hii/HiiPackageFormat.h"

namespace qx::host::hii {

namespace {

std::string_view asText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Parsed string packages by their bytes (each key views its package's own
// copy). The driver registers the same few packages on every power-on;
// anything else (a fuzzer's inputs) only churns the cache, which forgets
// everything once it holds too many.
std::shared_ptr<const StringPackage> parseStringPackageOnce(std::span<const uint8_t> bytes) {
  constexpr size_t kCacheLimit = 64;
  static std::mutex mutex;
  static std::map<std::string_view, std::shared_ptr<const StringPackage>> cache;

  {
    // The lock is released while parsing. Two threads may therefore parse the same bytes at once;
    // emplace keeps the first result, and the other thread uses its own.
    std::lock_guard lock(mutex);
    if (auto found = cache.find(asText(bytes)); found != cache.end()) return found->second;
  }
  auto strings = std::make_shared<StringPackage>();
  if (EFI_ERROR(parseStringPackage(bytes, *strings))) return nullptr;
  std::lock_guard lock(mutex);
  // Drops only the cache's references; lists that hold these packages keep them alive.
  if (cache.size() >= kCacheLimit) cache.clear();
  cache.emplace(asText(strings->bytes), strings);
  return strings;
}

}  // namespace

EFI_STATUS parsePackageList(std::span<const uint8_t> bytes, PackageList& out) {
  // A failed parse leaves out empty, as the result is moved in only at the end.
  out = PackageList{};
  if (bytes.size() < kPackageListHeaderSize + kPackageHeaderSize || readLe32(&bytes[16]) != bytes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList list;
  list.guid = readLeGuid(bytes.data());

  size_t at = kPackageListHeaderSize;
  for (;;) {
    // The subtraction cannot wrap, because each accepted length ends within the list.
    if (bytes.size() - at < kPackageHeaderSize) return EFI_INVALID_PARAMETER;  // no END package
    uint32_t header = readLe32(&bytes[at]);
    uint32_t length = header & 0xFFFFFF;
    uint8_t type = static_cast<uint8_t>(header >> 24);
    // A length below 4 would not even cover the header, and zero would keep the loop in place.
    if (length < kPackageHeaderSize || length > bytes.size() - at) return EFI_INVALID_PARAMETER;
    if (type == kPackageTypeEnd) {
      if (at + length != bytes.size()) return EFI_INVALID_PARAMETER;
      break;
    }
    std::span<const uint8_t> packageBytes = bytes.subspan(at, length);
    Package package;
    package.type = type;
    if (type == kPackageTypeStrings) {
      package.strings = parseStringPackageOnce(packageBytes);
      if (!package.strings) return EFI_INVALID_PARAMETER;
    } else {
      if (type == kPackageTypeGuid) {
        if (length < kGuidPackageMinimumSize) return EFI_INVALID_PARAMETER;
        package.guid = readLeGuid(&packageBytes[kPackageHeaderSize]);
      }
      package.bytes.assign(packageBytes.begin(), packageBytes.end());
    }
    list.packages.push_back(std::move(package));
    at += length;
  }
  out = std::move(list);
  return EFI_SUCCESS;
}

size_t PackageList::serializedSize() const {
  // One package of 53 bytes gives 20 + 4 + 53 = 77.
  size_t size = kPackageListHeaderSize + kPackageHeaderSize;
  for (const Package& package : packages) size += package.view().size();
  return size;
}

void PackageList::serializeInto(uint8_t* out) const {
  writeLeGuid(out, guid);
  writeLe32(out + 16, static_cast<uint32_t>(serializedSize()));
  size_t at = kPackageListHeaderSize;
  for (const Package& package : packages) {
    std::span<const uint8_t> bytes = package.view();
    std::memcpy(out + at, bytes.data(), bytes.size());
    at += bytes.size();
  }
  // END is written as a bare header, 04 00 00 DF, even if the parsed one was longer, so the output
  // can be shorter than the input.
  writeLe32(out + at, kPackageHeaderSize | (uint32_t{kPackageTypeEnd} << 24));
}

}  // namespace qx::host::hii
