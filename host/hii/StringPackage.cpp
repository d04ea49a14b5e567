#include "host/hii/StringPackage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/common/LittleEndian.h"
#include "host/hii/HiiPackageFormat.h"

namespace qx::host::hii {

namespace {

// SCSU in its initial state reads ASCII and Latin-1 (dynamic window 0 starts
// at U+0080) byte for byte; the tag bytes switch windows or modes.
bool inDefaultScsuWindow(std::span<const uint8_t> text) {
  return std::all_of(text.begin(), text.end(),
                     [](uint8_t byte) { return byte >= 0x20 || byte == 0x09 || byte == 0x0A || byte == 0x0D; });
}

// The offset of the first UCS-2 NUL at or after `at` (units counted from
// `at`), or bytes.size() when none lies wholly inside. Registering a package
// reads every string of it, so this compares eight units at a time.
size_t findUcs2Terminator(std::span<const uint8_t> bytes, size_t at) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; bytes.size() - at >= 16; at += 16) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&bytes[at]));
    auto nulBytes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
    if (nulBytes != 0) return at + static_cast<size_t>(std::countr_zero(nulBytes));
  }
#endif
  for (; bytes.size() - at >= 2; at += 2) {
    if (bytes[at] == 0 && bytes[at + 1] == 0) return at;
  }
  return bytes.size();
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

  // A NUL-terminated UCS-2 string: where its text starts and how many units
  // it has. False when no terminator lies inside.
  bool readUcs2(uint32_t& offset, uint32_t& units) {
    size_t end = findUcs2Terminator(bytes_, at_);
    if (end == bytes_.size()) return false;
    offset = static_cast<uint32_t>(at_);
    units = static_cast<uint32_t>((end - at_) / 2);
    at_ = end + 2;
    return true;
  }

  // A NUL-terminated byte string (SCSU); false when no terminator lies inside.
  bool readBytes(uint32_t& offset, std::span<const uint8_t>& text) {
    const uint8_t* begin = bytes_.data() + at_;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(begin, 0, bytes_.size() - at_));
    if (nul == nullptr) return false;
    offset = static_cast<uint32_t>(at_);
    text = std::span<const uint8_t>(begin, nul);
    at_ += text.size() + 1;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
};

// Marks a DUPLICATE block's entry until the ids it may name are all known;
// its offset holds the id it repeats.
constexpr auto kPendingDuplicate = static_cast<StringPackage::Encoding>(0xFF);

class BlockParser {
 public:
  BlockParser(std::span<const uint8_t> package, size_t offset, std::vector<StringPackage::Entry>& entries)
      : reader_(package, offset), entries_(entries) {}

  EFI_STATUS run() {
    for (;;) {
      uint8_t type = 0;
      if (!reader_.read8(type)) return EFI_INVALID_PARAMETER;  // no END block
      if (type == kSibtEnd) break;
      if (!block(type)) return EFI_INVALID_PARAMETER;
    }
    // Duplicates may name any id of the package, so they are resolved last,
    // in id order: one may repeat an earlier duplicate, never a later one.
    for (StringPackage::Entry& entry : entries_) {
      if (entry.encoding != kPendingDuplicate) continue;
      auto source = std::lower_bound(entries_.begin(), entries_.end(), entry.offset,
                                     [](const StringPackage::Entry& e, uint32_t id) { return e.id < id; });
      if (source == entries_.end() || source->id != entry.offset || source->encoding == kPendingDuplicate) {
        return EFI_INVALID_PARAMETER;
      }
      entry = {entry.id, source->encoding, source->offset, source->length};
    }
    return EFI_SUCCESS;
  }

 private:
  // Ids only grow while blocks are read, so the entries stay sorted.
  bool assign(StringPackage::Encoding encoding, uint32_t offset, uint32_t length) {
    if (nextId_ > 0xFFFF) return false;
    entries_.push_back({static_cast<uint16_t>(nextId_++), encoding, offset, length});
    return true;
  }

  bool ucs2Strings(uint16_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t offset = 0;
      uint32_t units = 0;
      if (!reader_.readUcs2(offset, units) || !assign(StringPackage::Encoding::Ucs2, offset, units)) return false;
    }
    return true;
  }

  bool scsuStrings(uint16_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t offset = 0;
      std::span<const uint8_t> text;
      if (!reader_.readBytes(offset, text)) return false;
      auto encoding = inDefaultScsuWindow(text) ? StringPackage::Encoding::Scsu : StringPackage::Encoding::Unrenderable;
      if (!assign(encoding, offset, static_cast<uint32_t>(text.size()))) return false;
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
      case kSibtDuplicate: return reader_.read16(word) && assign(kPendingDuplicate, word, 0);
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
  std::vector<StringPackage::Entry>& entries_;
  uint64_t nextId_ = 1;  // may pass 0xFFFF after the last string, never be assigned past it
};

bool isTagCharacter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

const StringPackage::Entry* StringPackage::find(uint16_t id) const {
  auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                [](const Entry& entry, uint16_t wanted) { return entry.id < wanted; });
  return found != entries.end() && found->id == id ? &*found : nullptr;
}

void StringPackage::copyText(const Entry& entry, char16_t* out) const {
  const uint8_t* text = bytes.data() + entry.offset;
  if (entry.encoding == Encoding::Scsu) {
    // In the default window byte N is U+00NN.
    std::copy(text, text + entry.length, out);
  } else if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, text, size_t{entry.length} * 2);
  } else {
    for (uint32_t unit = 0; unit < entry.length; ++unit) out[unit] = static_cast<char16_t>(readLe16(text + 2 * unit));
  }
}

std::optional<std::u16string> StringPackage::text(uint16_t id) const {
  const Entry* entry = find(id);
  if (entry == nullptr || entry->encoding == Encoding::Unrenderable) return std::nullopt;
  std::u16string out(entry->length, u'\0');
  copyText(*entry, out.data());
  return out;
}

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
    ++at;
  }
  if (at == headerSize || at == kStringPackageFixedHeaderSize) return EFI_INVALID_PARAMETER;
  package.language.assign(reinterpret_cast<const char*>(&bytes[kStringPackageFixedHeaderSize]),
                          at - kStringPackageFixedHeaderSize);

  // Room for strings of some 16 bytes each, as many as ids can be, so that
  // the index of a real package grows once or not at all.
  constexpr size_t kTypicalBlockBytes = 16;
  package.entries.reserve(std::min<size_t>((bytes.size() - stringInfoOffset) / kTypicalBlockBytes, 0x10000));
  EFI_STATUS status = BlockParser(bytes, stringInfoOffset, package.entries).run();
  if (EFI_ERROR(status)) return status;
  package.bytes.assign(bytes.begin(), bytes.end());
  out = std::move(package);
  return EFI_SUCCESS;
}

}  // namespace qx::host::hii
