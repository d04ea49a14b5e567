// The host's HII string-package parser on arbitrary bytes: a string package
// on its own, or a whole package list registered and queried through the
// database. The first byte chooses; the length fields are made to match the
// input so that the fuzzer reaches the blocks, and every other field is left
// as it came.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/common/LittleEndian.h"
#include "host/hii/HiiDatabase.h"
#include "host/hii/StringPackage.h"

namespace {

void fuzzPackage(std::vector<uint8_t> bytes) {
  if (bytes.size() >= 4) {
    uint32_t type = qx::host::readLe32(bytes.data()) & 0xFF000000u;
    qx::host::writeLe32(bytes.data(), static_cast<uint32_t>(bytes.size() & 0xFFFFFF) | type);
  }
  qx::host::hii::StringPackage package;
  qx::host::hii::parseStringPackage(bytes, package);
}

void fuzzList(std::vector<uint8_t> bytes) {
  if (bytes.size() >= 20) qx::host::writeLe32(&bytes[16], static_cast<uint32_t>(bytes.size()));
  qx::host::hii::HiiDatabase database;
  qx::host::hii::HiiHandle handle = nullptr;
  if (EFI_ERROR(database.newPackageList(bytes, nullptr, std::nullopt, &handle))) return;

  UINTN size = 0;
  database.getLanguages(handle, nullptr, &size);
  std::vector<CHAR8> languages(size);
  database.getLanguages(handle, languages.data(), &size);
  for (uint16_t id = 0; id < 64; ++id) {
    CHAR16 text[32];
    size = sizeof text;
    database.getString("en-US", handle, id, text, &size);
  }
  size = 0;
  database.exportPackageLists(handle, &size, nullptr);
  std::vector<uint8_t> exported(size);
  database.exportPackageLists(handle, &size, exported.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact-size copy, so that a read past the input is a read past the buffer.
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) {
    fuzzList(std::move(bytes));
  } else {
    fuzzPackage(std::move(bytes));
  }
  return 0;
}
