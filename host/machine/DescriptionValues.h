#pragma once
// Typed values of a machine description: text, hex bytes, device paths.
// Each throws DescriptionError at the node it reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine/DescriptionNode.h"

namespace qx::host {

// UCS-2 of a UTF-8 string member.
std::u16string readUcs2(const DescriptionNode& node);

// "00 1a:FF" -> {0x00, 0x1A, 0xFF}; spaces, tabs, newlines and colons
// between bytes are ignored.
std::vector<uint8_t> readHexBytes(const DescriptionNode& node);

// The bytes of a device path in the UEFI text form.
std::vector<uint8_t> readDevicePath(const DescriptionNode& node);

// Little-endian UCS-2 bytes of text, with a NUL when terminated.
std::vector<uint8_t> ucs2Bytes(std::u16string_view text, bool terminated);

}  // namespace qx::host
