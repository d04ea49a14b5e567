#pragma once
// Builds HII string packages and package lists byte by byte: the packages of
// the machine's own services, and the tests of the host's HII database, which
// break exactly one field each.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/Base.h>

namespace qx::host::hii {

class StringPackageBuilder {
 public:
  explicit StringPackageBuilder(std::string language = "en-US") : language_(std::move(language)) {}

  StringPackageBuilder& ucs2(std::u16string_view text);  // SIBT_STRING_UCS2
  StringPackageBuilder& skip1(uint8_t count);
  StringPackageBuilder& skip2(uint16_t count);
  StringPackageBuilder& raw(std::initializer_list<uint8_t> bytes);  // any block, as given
  StringPackageBuilder& end();                                      // SIBT_END

  // Header (Length = the whole package, HdrSize = StringInfoOffset = the
  // header with the language and its NUL), then the blocks as added.
  std::vector<uint8_t> build() const;

 private:
  std::string language_;
  std::vector<uint8_t> blocks_;
};

// A package list: header with `guid` and the right PackageLength, the
// packages back to back, and the END package.
std::vector<uint8_t> packageList(const EFI_GUID& guid, const std::vector<std::vector<uint8_t>>& packages);

// The UINT32 at `offset`, little-endian, replaced by `value`.
void patch32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace qx::host::hii
