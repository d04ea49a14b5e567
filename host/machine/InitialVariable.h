#pragma once
// The "variables" of a machine description: readable forms (load options,
// lists of option numbers, strings, hex) turned into the bytes the store
// holds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <uefi/Base.h>

#include "host/machine/DescriptionNode.h"

namespace qx::host {

struct InitialVariable {
  std::u16string name;
  EFI_GUID guid{};
  uint32_t attributes = 0;
  std::vector<uint8_t> data;
};

// The parts of a load option as a description gives them.
struct LoadOptionFields {
  uint32_t attributes = 1;  // LOAD_OPTION_ACTIVE
  std::u16string description;
  std::vector<uint8_t> filePath;  // device path bytes, end node included
  std::vector<uint8_t> optionalData;
  // When set, the option carries the platform's 8-byte trailer (group flags
  // and tag) behind its optional data, as the firmware itself writes options.
  std::optional<uint32_t> groupFlags;
};

// EFI_LOAD_OPTION bytes: attributes, path length, description with its NUL,
// the path, the optional data and, when groupFlags is set, the trailer.
// Throws std::length_error for a path longer than 0xFFFF bytes.
std::vector<uint8_t> encodeLoadOption(const LoadOptionFields& option);

// The variable GUID named by a description: "global" (the UEFI global
// variable namespace), a name of the platform's namespaces, or registry text.
std::optional<EFI_GUID> variableGuidByName(std::string_view text);

// Reads one entry of "variables". Exactly one of the value forms
// load_option, boot_list (the platform's 104-byte boot lists), uint16_list,
// uint8/uint16/uint32/uint64, ucs2, ascii, hex must be present. Throws DescriptionError at the offending member.
InitialVariable parseInitialVariable(const DescriptionNode& node);

}  // namespace qx::host
