#include "host/hii/StringPackage.h"

#include <bit>
#include <cstring>
#include <vector>

#include "host/common/LittleEndian.h"
#include "host/hii/HiiPackageFormat.h"

namespace qx::host::hii {

namespace {

// SCSU in its initial state reads ASCII and Latin-1 (dynamic window 0 starts
// at U+0080) byte for byte; the tag bytes switch windows or modes.
std::optional<std::u16string> decodeDefaultWindowScsu(std::span<const uint8_t> text) {
  std::u16string out;
  for (uint8_t byte : text) {
    bool passThrough = byte >= 0x20 || byte == 0x09 || byte == 0x0A || byte == 0x0D;
    if (!passThrough) return std::nullopt;
    out += static_cast<char16_t>(byte < 0x80 ? byte : 0x0080 + (byte - 0x80));
  }
  return out;
}

class BlockReader {
 public:
  BlockReader(std::span<const uint8_t> package, size_t offset) : bytes_(package), at_(offset) {}

  bool read8(uint8_t& value) {
    if (bytes_.size() - at_ < 1) return false;
    value = bytes_[at_++];
    return true;
  }
  bool read16(uint16_t& value) {
    if (bytes_.size() - at_ < 2) return false;
    value = readLe16(&bytes_[at_]);
    at_ += 2;
    return true;
  }
  bool read32(uint32_t& value) {
    if (bytes_.size() - at_ < 4) return false;
    value = readLe32(&bytes_[at_]);
    at_ += 4;
    return true;
  }
  bool skip(size_t count) {
    if (bytes_.size() - at_ < count) return false;
    at_ += count;
    return true;
  }

  // A NUL-terminated UCS-2 string; false when no terminator lies inside.
  bool readUcs2(std::u16string& text) {
    // Find the terminator first so that the string is built in one step.
    size_t end = at_;
    for (;; end += 2) {
      if (bytes_.size() - end < 2) return false;
      uint16_t unit;
      std::memcpy(&unit, &bytes_[end], sizeof unit);
      if (unit == 0) break;
    }
    text.resize((end - at_) / 2);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(text.data(), &bytes_[at_], end - at_);
    } else {
      for (size_t unit = 0; unit < text.size(); ++unit) {
        text[unit] = static_cast<char16_t>(readLe16(&bytes_[at_ + 2 * unit]));
      }
    }
    at_ = end + 2;
    return true;
  }

  // A NUL-terminated byte string (SCSU); false when no terminator lies inside.
  bool readBytes(std::span<const uint8_t>& text) {
    size_t start = at_;
    while (at_ < bytes_.size()) {
      if (bytes_[at_++] == 0) {
        text = bytes_.subspan(start, at_ - 1 - start);
        return true;
      }
    }
    return false;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
};

class BlockParser {
 public:
  BlockParser(std::span<const uint8_t> package, size_t offset, StringPackage& out)
      : reader_(package, offset), out_(out) {}

  EFI_STATUS run() {
    for (;;) {
      uint8_t type = 0;
      if (!reader_.read8(type)) return EFI_INVALID_PARAMETER;  // no END block
      if (type == kSibtEnd) break;
      if (!block(type)) return EFI_INVALID_PARAMETER;
    }
    // Duplicates may name any id of the package, so they are resolved last.
    for (auto [id, source] : duplicates_) {
      auto found = out_.strings.find(source);
      if (found == out_.strings.end()) return EFI_INVALID_PARAMETER;
      out_.strings[id] = found->second;
    }
    return EFI_SUCCESS;
  }

 private:
  bool assign(std::optional<std::u16string> text) {
    if (nextId_ > 0xFFFF) return false;
    // Ids only grow while blocks are read, so each string goes at the end.
    out_.strings.insert_or_assign(out_.strings.end(), static_cast<uint16_t>(nextId_++), std::move(text));
    return true;
  }

  bool ucs2Strings(uint16_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      std::u16string text;
      if (!reader_.readUcs2(text) || !assign(std::move(text))) return false;
    }
    return true;
  }

  bool scsuStrings(uint16_t count) {
    std::span<const uint8_t> text;
    for (uint32_t i = 0; i < count; ++i) {
      if (!reader_.readBytes(text) || !assign(decodeDefaultWindowScsu(text))) return false;
    }
    return true;
  }

  bool block(uint8_t type) {
    uint8_t byte = 0;
    uint16_t word = 0;
    uint32_t dword = 0;
    switch (type) {
      case kSibtStringScsu: return scsuStrings(1);
      case kSibtStringScsuFont: return reader_.skip(1) && scsuStrings(1);
      case kSibtStringsScsu: return reader_.read16(word) && scsuStrings(word);
      case kSibtStringsScsuFont: return reader_.skip(1) && reader_.read16(word) && scsuStrings(word);
      case kSibtStringUcs2: return ucs2Strings(1);
      case kSibtStringUcs2Font: return reader_.skip(1) && ucs2Strings(1);
      case kSibtStringsUcs2: return reader_.read16(word) && ucs2Strings(word);
      case kSibtStringsUcs2Font: return reader_.skip(1) && reader_.read16(word) && ucs2Strings(word);
      case kSibtDuplicate:
        if (!reader_.read16(word) || nextId_ > 0xFFFF) return false;
        duplicates_.emplace_back(static_cast<uint16_t>(nextId_++), word);
        return true;
      case kSibtSkip1:
        if (!reader_.read8(byte)) return false;
        nextId_ += byte;
        return true;
      case kSibtSkip2:
        if (!reader_.read16(word)) return false;
        nextId_ += word;
        return true;
      // Extended blocks (fonts and the like) carry no string; their length
      // counts the whole block.
      case kSibtExt1: return reader_.skip(1) && reader_.read8(byte) && byte >= 3 && reader_.skip(byte - 3u);
      case kSibtExt2: return reader_.skip(1) && reader_.read16(word) && word >= 4 && reader_.skip(word - 4u);
      case kSibtExt4: return reader_.skip(1) && reader_.read32(dword) && dword >= 6 && reader_.skip(dword - 6u);
      default: return false;
    }
  }

  BlockReader reader_;
  StringPackage& out_;
  uint64_t nextId_ = 1;  // may pass 0xFFFF after the last string, never be assigned past it
  std::vector<std::pair<uint16_t, uint16_t>> duplicates_;
};

bool isTagCharacter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

EFI_STATUS parseStringPackage(std::span<const uint8_t> bytes, StringPackage& out) {
  out = StringPackage{};
  if (bytes.size() < kStringPackageFixedHeaderSize) return EFI_INVALID_PARAMETER;
  uint32_t header = readLe32(bytes.data());
  if ((header >> 24) != kPackageTypeStrings || (header & 0xFFFFFF) != bytes.size()) return EFI_INVALID_PARAMETER;

  uint32_t headerSize = readLe32(&bytes[4]);
  uint32_t stringInfoOffset = readLe32(&bytes[8]);
  if (headerSize <= kStringPackageFixedHeaderSize || headerSize > bytes.size() || stringInfoOffset < headerSize ||
      stringInfoOffset > bytes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  StringPackage package;
  package.languageNameId = readLe16(&bytes[kStringPackageLanguageNameOffset]);
  size_t at = kStringPackageFixedHeaderSize;
  while (at < headerSize && bytes[at] != 0) {
    if (!isTagCharacter(bytes[at])) return EFI_INVALID_PARAMETER;
    package.language += static_cast<char>(bytes[at++]);
  }
  if (at == headerSize || package.language.empty()) return EFI_INVALID_PARAMETER;

  EFI_STATUS status = BlockParser(bytes, stringInfoOffset, package).run();
  if (!EFI_ERROR(status)) out = std::move(package);
  return status;
}

}  // namespace qx::host::hii
