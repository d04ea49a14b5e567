#pragma once
// The readable form of the setup program's boot lists (QX_UefiBootOrder,
// QX_LegacyBootOrder) in a machine description, and the 104 bytes it stands
// for:
//
//   "boot_order_list": {
//     "enabled": true,                        // ListEnabled, byte 0x4D (default true)
//     "entries": [7, {"option": 3, "enabled": false}],   // slot order; entries enabled by default
//     "positions": [2, 1],                    // optional; default 1..Count
//     "reserved": 0                           // optional; byte 0x4E as stored
//   }
//
// At most 25 entries. "positions", when given, must have one value (0..255)
// per entry; it is written as given, so a description can hold a damaged
// list on purpose.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/DescriptionNode.h"

namespace qx::host {

inline constexpr size_t kBootOrderListSize = 104;

// The 104 bytes of a list written in the form above. Throws DescriptionError
// at the offending member.
std::vector<uint8_t> encodeBootOrderList(const DescriptionNode& node);

// The readable form of stored list bytes (for reports and tests); a list of
// another size, or with a Count beyond 25, gives {"size": n, "count": c}
// with the entries that fit.
nlohmann::json decodeBootOrderList(const std::vector<uint8_t>& bytes);

}  // namespace qx::host
