/*
 * Serializes HII data into byte vectors by appending little-endian values, so the result does not
 * depend on the byte order of the host. A builder collects string blocks through chained calls and
 * puts the header in front only when built, since the header needs their total size. Nothing adds
 * the closing block by itself; a caller that wants one asks for it last.
 */
#include "host/hii/HiiPackageBuilder.h"

#include <cstring>

namespace qx::host::hii {
namespace {

void appendLe16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void appendLe32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

StringPackageBuilder& StringPackageBuilder::ucs2(std::u16string_view text) {
  blocks_.push_back(0x14);
  for (char16_t c : text) appendLe16(blocks_, c);
  appendLe16(blocks_, 0);
  return *this;
}

StringPackageBuilder& StringPackageBuilder::skip1(uint8_t count) { return raw({0x21, count}); }

StringPackageBuilder& StringPackageBuilder::skip2(uint16_t count) {
  return raw({0x22, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
}

StringPackageBuilder& StringPackageBuilder::raw(std::initializer_list<uint8_t> bytes) {
  blocks_.insert(blocks_.end(), bytes);
  return *this;
}

StringPackageBuilder& StringPackageBuilder::end() { return raw({0x00}); }

std::vector<uint8_t> StringPackageBuilder::build() const {
  // With "en-US" this is 46 + 5 + 1 = 52.
  uint32_t headerSize = static_cast<uint32_t>(46 + language_.size() + 1);
  std::vector<uint8_t> out;
  // The length takes the low 24 bits and type 4 the top byte: 52 header bytes and one END block
  // give 0x04000035.
  appendLe32(out, static_cast<uint32_t>(headerSize + blocks_.size()) | (0x04u << 24));
  appendLe32(out, headerSize);
  appendLe32(out, headerSize);
  out.insert(out.end(), 32, 0);
  appendLe16(out, 1);
  out.insert(out.end(), language_.begin(), language_.end());
  out.push_back(0);
  out.insert(out.end(), blocks_.begin(), blocks_.end());
  return out;
}

std::vector<uint8_t> packageList(const EFI_GUID& guid, const std::vector<std::vector<uint8_t>>& packages) {
  std::vector<uint8_t> out(16);
  std::memcpy(out.data(), &guid, 16);
  // Holds the place of PackageLength, known only once the END package is in.
  appendLe32(out, 0);
  for (const std::vector<uint8_t>& package : packages) out.insert(out.end(), package.begin(), package.end());
  appendLe32(out, 4u | (0xDFu << 24));
  patch32(out, 16, static_cast<uint32_t>(out.size()));
  return out;
}

// Needs offset + 4 <= bytes.size(); the vector is not grown.
void patch32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace qx::host::hii
