/*
 * Converts text members of a description into UCS-2 text or bytes, reporting bad text at the
 * node's own path.
 */
#include "host/machine/DescriptionValues.h"

#include <stdexcept>

#include "host/common/AsciiText.h"
#include "host/common/Ucs2Text.h"
#include "host/devicepath/DevicePathText.h"

namespace qx::host {

std::u16string readUcs2(const DescriptionNode& node) {
  auto text = fromUtf8(node.asString());
  if (!text) node.fail("not valid UTF-8 text");
  return *text;
}

std::vector<uint8_t> readHexBytes(const DescriptionNode& node) {
  const std::string text = node.asString();
  std::vector<uint8_t> bytes;
  // The first digit of an unfinished byte, or -1 between bytes. Separators are accepted only
  // between bytes: "0A:1B" gives 0x0A and 0x1B, while "0 A" fails.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '\n' || c == '\t') {
      if (high >= 0) node.fail("odd number of hex digits before a separator");
      continue;
    }
    const int digit = hexDigitValue(c);
    if (digit < 0) node.fail(std::string("not a hex digit: '") + c + "'");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) node.fail("odd number of hex digits");
  return bytes;
}

std::vector<uint8_t> readDevicePath(const DescriptionNode& node) {
  try {
    return devicePathFromText(node.asString());
  } catch (const std::invalid_argument& error) {
    node.fail(std::string("not a device path: ") + error.what());
  }
}

std::vector<uint8_t> ucs2Bytes(std::u16string_view text, bool terminated) {
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * text.size() + 2);
  for (char16_t unit : text) {
    // Low byte first: u'A' (0x0041) becomes 0x41, 0x00.
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

}  // namespace qx::host
