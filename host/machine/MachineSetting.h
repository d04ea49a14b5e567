#pragma once
// The dynamic platform settings of a machine description: which token (by
// number, or by token space and number), its width and its value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/Base.h>

#include "host/machine/DescriptionNode.h"

namespace qx::host {

struct MachineSetting {
  enum class Width { Boolean, Uint8, Uint16, Uint32, Uint64, Pointer };
  std::string name;                    // the setting's name, or its key as written
  std::optional<EFI_GUID> tokenSpace;  // nullopt: by token number alone (PCD_PROTOCOL)
  uint64_t token = 0;
  Width width = Width::Boolean;
  uint64_t number = 0;          // the value of every width but Pointer
  std::vector<uint8_t> buffer;  // Pointer: the bytes pointed to
};

struct KnownSetting {
  std::string_view name;
  std::optional<EFI_GUID> tokenSpace;
  uint64_t token;
  MachineSetting::Width width;
};

// The settings the firmware reads, so that a description can name them.
const std::vector<KnownSetting>& knownSettings();
const KnownSetting* findKnownSetting(std::string_view name);

// Reads one member of "settings". The key is a known name (the value is then
// a plain JSON value of the setting's width), a token number ("0x160") or a
// token space and number ("0D3FB176-9569-4D51-A3EF-7D61C64FEABA:0x1001E"),
// whose value names its width: {"uint16": 3}, {"boolean": true},
// {"ucs2": "text"}, {"hex": "..."}, {"guid": "..."}.
MachineSetting parseMachineSetting(const std::string& key, const DescriptionNode& value);

}  // namespace qx::host
