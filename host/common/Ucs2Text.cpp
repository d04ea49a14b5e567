/*
 * Converts between UTF-16 code units and UTF-8 bytes, and reads or lays out NUL-terminated
 * firmware strings. Encoding to UTF-8 cannot fail, while decoding and reading outside memory
 * return nullopt instead of a partial result.
 */
#include "host/common/Ucs2Text.h"

namespace qx::host {

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    uint32_t c = unit;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC. A surrogate pair therefore
      // takes six bytes, not four.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::u16string> fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t c = 0;
    // The smallest value that needs this many bytes; anything below it is an overlong form.
    uint32_t minimum = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum of 0x80, and fails. Surrogate values pass, so the
    // three-byte sequences toUtf8 writes for them can be read back.
    if (c < minimum || c > 0x10FFFF) return std::nullopt;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return out;
}

// The view points into the caller's memory and lasts only as long as that does. The terminator
// counts towards maxChars, so a string of maxChars characters is refused.
std::optional<std::u16string_view> boundedString(const CHAR16* text, size_t maxChars) {
  if (text == nullptr) return std::nullopt;
  for (size_t length = 0; length < maxChars; ++length) {
    if (text[length] == u'\0') return std::u16string_view(text, length);
  }
  return std::nullopt;
}

// u"A" gives 41 00 00 00; an empty string gives just the two zero bytes.
std::vector<uint8_t> ucs2BytesWithNull(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

}  // namespace qx::host
