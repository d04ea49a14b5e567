#pragma once
// The Linux efivarfs layout of a variable: a file named "Name-GUID" (the GUID
// in lower case) holding 4 bytes of attributes, little-endian, then the data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/variables/StoredVariable.h"

namespace qx::host {

// The file name of a variable; nullopt when the name cannot be one (it holds
// '/', or the file name would exceed 255 bytes).
std::optional<std::string> efivarfsFileName(std::u16string_view name, const EFI_GUID& guid);

// The name and GUID a file name stands for (the GUID in either case); nullopt
// when it is not "Name-GUID" with a non-empty UTF-8 name.
std::optional<VariableId> parseEfivarfsFileName(std::string_view fileName);

std::vector<uint8_t> encodeEfivarfsContents(uint32_t attributes, std::span<const uint8_t> data);

struct EfivarfsContents {
  uint32_t attributes = 0;
  std::vector<uint8_t> data;
};

// The attributes and data of a file; nullopt with `error` set when the file
// is shorter than its attributes or holds no data (no variable is empty).
std::optional<EfivarfsContents> decodeEfivarfsContents(std::span<const uint8_t> contents, std::string& error);

}  // namespace qx::host
