/*
 * Builds the byte array of one string list: a four-byte total length, then one string package per
 * language block in the list's order. Numbers are stored low byte first. Lengths known only at the
 * end are written as zero and patched afterwards, the package's own in appendPackage and the total
 * in buildPackageArray.
 */
#include "tools/strgen/PackageArray.h"

namespace qx::strgen {

namespace {

constexpr uint8_t kPackageTypeStrings = 0x04;
constexpr uint8_t kBlockEnd = 0x00;
constexpr uint8_t kBlockStringUcs2 = 0x14;
constexpr uint8_t kBlockSkip1 = 0x21;
constexpr uint8_t kBlockSkip2 = 0x22;
// Header, HdrSize, StringInfoOffset, LanguageWindow[16], LanguageName.
constexpr size_t kFixedHeaderSize = 4 + 4 + 4 + 32 + 2;
constexpr uint32_t kMaxPackageLength = 0xFFFFFF;

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value));
  put16(out, static_cast<uint16_t>(value >> 16));
}

void patch32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void appendPackage(const StringList& list, const LanguageBlock& block, std::vector<uint8_t>& out) {
  size_t start = out.size();
  // The tag is stored with its terminating zero: "en-US" gives 46 + 5 + 1 = 52.
  uint32_t headerSize = static_cast<uint32_t>(kFixedHeaderSize + block.tag.size() + 1);
  put32(out, 0);  // length and type, patched below
  put32(out, headerSize);
  put32(out, headerSize);  // the string blocks follow the header directly
  out.insert(out.end(), 32, 0);
  put16(out, 1);
  out.insert(out.end(), block.tag.begin(), block.tag.end());
  out.push_back(0);

  // No id is written; a reader counts them from the blocks' positions, so entries must come in id
  // order with gaps covered by Skip.
  for (const StringEntry& entry : block.entries) {
    switch (entry.kind) {
      case StringEntry::Kind::Text:
        out.push_back(kBlockStringUcs2);
        for (char16_t c : entry.text) put16(out, c);
        put16(out, 0);
        break;
      case StringEntry::Kind::Skip: {
        // Both ends count: ids 5 to 7 give 3. A count of 255 still takes the one-byte form, 256
        // the two-byte form.
        uint32_t count = entry.lastId - entry.firstId + 1u;
        if (count <= 0xFF) {
          out.push_back(kBlockSkip1);
          out.push_back(static_cast<uint8_t>(count));
        } else {
          out.push_back(kBlockSkip2);
          put16(out, static_cast<uint16_t>(count));
        }
        break;
      }
      case StringEntry::Kind::Absent: break;
    }
  }
  out.push_back(kBlockEnd);

  size_t length = out.size() - start;
  if (length > kMaxPackageLength) {
    throw SourceError(
        list.file, block.line,
        "[" + block.tag + "]: package of " + std::to_string(length) + " bytes exceeds the 24-bit package length");
  }
  // The length fills the low 24 bits and the type the top byte: length 0x123 gives 0x04000123. The
  // limit above keeps the length out of the type byte.
  patch32(out, start, static_cast<uint32_t>(length) | (uint32_t{kPackageTypeStrings} << 24));
}

}  // namespace

PackageArray buildPackageArray(const StringList& list) {
  PackageArray array;
  put32(array.bytes, 0);
  for (const LanguageBlock& block : list.languages) {
    // The offset is taken before the package is appended, so the first one is 4, right behind the
    // length word.
    array.packages.push_back({block.tag, array.bytes.size()});
    appendPackage(list, block, array.bytes);
  }
  if (array.bytes.size() > UINT32_MAX) throw SourceError(list.file, 1, "array exceeds 4 GiB");
  patch32(array.bytes, 0, static_cast<uint32_t>(array.bytes.size()));
  return array;
}

}  // namespace qx::strgen
