/*
 * Converts variables to and from efivarfs file names and contents, without touching the disk.
 * Encoding and decoding mirror each other, and input that does not fit the layout gives nullopt.
 */
#include "host/variables/EfivarfsFormat.h"

#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/common/Ucs2Text.h"

namespace qx::host {

namespace {
constexpr size_t kGuidTextLength = 36;
constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kAttributesSize = 4;
}  // namespace

std::optional<std::string> efivarfsFileName(std::u16string_view name, const EFI_GUID& guid) {
  if (name.empty() || name.find(u'/') != std::u16string_view::npos) return std::nullopt;
  std::string fileName = toUtf8(name) + "-" + guidToLowerText(guid);
  // The limit counts UTF-8 bytes, not characters: the dash and GUID take 37, which leaves 218 for
  // the name.
  if (fileName.size() > kMaxFileNameBytes) return std::nullopt;
  return fileName;
}

std::optional<VariableId> parseEfivarfsFileName(std::string_view fileName) {
  // The shortest valid name is one byte, the dash and the 36-character GUID.
  if (fileName.size() < kGuidTextLength + 2) return std::nullopt;
  // Counted from the end, because both the name and the GUID may contain dashes. "Boot0000-" plus
  // a GUID is 45 bytes, so the separator is at 45 - 36 - 1 = 8.
  const size_t dash = fileName.size() - kGuidTextLength - 1;
  if (fileName[dash] != '-') return std::nullopt;
  std::optional<EFI_GUID> guid = parseGuid(fileName.substr(dash + 1));
  if (!guid) return std::nullopt;
  std::optional<std::u16string> name = fromUtf8(fileName.substr(0, dash));
  if (!name || name->empty() || name->find(u'\0') != std::u16string::npos) return std::nullopt;
  return VariableId{std::move(*name), *guid};
}

std::vector<uint8_t> encodeEfivarfsContents(uint32_t attributes, std::span<const uint8_t> data) {
  std::vector<uint8_t> contents(kAttributesSize + data.size());
  writeLe32(contents.data(), attributes);
  std::copy(data.begin(), data.end(), contents.begin() + kAttributesSize);
  return contents;
}

std::optional<EfivarfsContents> decodeEfivarfsContents(std::span<const uint8_t> contents, std::string& error) {
  if (contents.size() < kAttributesSize) {
    error = "shorter than its 4 bytes of attributes";
    return std::nullopt;
  }
  // Exactly 4 bytes means attributes alone; past this check the data has at least one byte.
  if (contents.size() == kAttributesSize) {
    error = "holds no data";
    return std::nullopt;
  }
  EfivarfsContents decoded;
  decoded.attributes = readLe32(contents.data());
  decoded.data.assign(contents.begin() + kAttributesSize, contents.end());
  return decoded;
}

}  // namespace qx::host
