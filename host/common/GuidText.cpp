#include "host/common/GuidText.h"

#include "host/common/AsciiText.h"

namespace qx::host {

namespace {

// The registry form written digit by digit: GUIDs go on nearly every
// timeline event, and a formatted print of eleven fields costs far more.
std::string format(const EFI_GUID& guid, const char* digits) {
  std::string text(36, '-');
  size_t at = 0;
  auto put = [&](uint64_t value, int width) {
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) text[at++] = digits[(value >> shift) & 0xF];
  };
  put(guid.Data1, 8);
  ++at;
  put(guid.Data2, 4);
  ++at;
  put(guid.Data3, 4);
  ++at;
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  ++at;
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  return text;
}

// Reads `digits` hex digits at `offset`; false when any is not a hex digit.
bool readHex(std::string_view text, size_t offset, size_t digits, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int nibble = hexDigitValue(text[offset + i]);
    if (nibble < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(nibble);
  }
  return true;
}

}  // namespace

std::string guidToText(const EFI_GUID& guid) {
  return format(guid, "0123456789ABCDEF");
}

std::string guidToLowerText(const EFI_GUID& guid) {
  return format(guid, "0123456789abcdef");
}

std::optional<EFI_GUID> parseGuid(std::string_view text) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  EFI_GUID guid{};
  uint64_t value = 0;
  if (!readHex(text, 0, 8, value)) return std::nullopt;
  guid.Data1 = static_cast<UINT32>(value);
  if (!readHex(text, 9, 4, value)) return std::nullopt;
  guid.Data2 = static_cast<UINT16>(value);
  if (!readHex(text, 14, 4, value)) return std::nullopt;
  guid.Data3 = static_cast<UINT16>(value);
  static constexpr size_t kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 8; ++i) {
    if (!readHex(text, kByteOffsets[i], 2, value)) return std::nullopt;
    guid.Data4[i] = static_cast<UINT8>(value);
  }
  return guid;
}

}  // namespace qx::host
