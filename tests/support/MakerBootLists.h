#pragma once
// The maker's three boot-list variables, which every boot reads from the
// platform-settings namespace: the UEFI and the legacy slot list
// (QX_UefiBootOrder, QX_LegacyBootOrder) and the switch bytes of
// QX_BootOptions. Tests write them as bytes into a fixture's store or as
// entries of a machine description; both forms come from here.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/bootopt/BootOrderList.h"
#include "tests/support/LoadOptionBytes.h"

namespace qx::test {

inline constexpr char kUefiBootOrderName[] = "QX_UefiBootOrder";
inline constexpr char kLegacyBootOrderName[] = "QX_LegacyBootOrder";
inline constexpr char kBootOptionsName[] = "QX_BootOptions";

// A slot list's bytes: numbers in slot order, positions 1..Count, every entry
// enabled unless `disabled` names it.
inline Bytes bootOrderList(const std::vector<uint16_t>& numbers, bool listEnabled = true,
                           const std::vector<uint16_t>& disabled = {}) {
  Bytes list(BootOrderListSize, 0);
  list[BootOrderListCountOffset] = static_cast<uint8_t>(numbers.size());
  for (size_t i = 0; i < numbers.size(); i++) {
    list[BootOrderListPositionsOffset + i] = static_cast<uint8_t>(i + 1);
    list[BootOrderListNumbersOffset + 2 * i] = static_cast<uint8_t>(numbers[i]);
    list[BootOrderListNumbersOffset + 2 * i + 1] = static_cast<uint8_t>(numbers[i] >> 8);
    bool off = false;
    for (uint16_t number : disabled) off = off || number == numbers[i];
    list[BootOrderListEntryEnabledOffset + i] = off ? 0 : 1;
  }
  list[BootOrderListEnabledOffset] = listEnabled ? 1 : 0;
  return list;
}

// QX_BootOptions with the removable (byte 4) and USB (byte 5) switches.
inline Bytes bootOptionsSwitches(bool removable, bool usb) {
  return Bytes{1, 0, 0, 0, static_cast<uint8_t>(removable), static_cast<uint8_t>(usb), 0, 0};
}

struct MakerBootVariable {
  std::u16string name;
  Bytes data;
};

// The three with these contents, for a fixture's store.
inline std::vector<MakerBootVariable> makerBootLists(const Bytes& uefi, const Bytes& legacy, const Bytes& switches) {
  const auto wide = [](const char* name) { return std::u16string(name, name + std::char_traits<char>::length(name)); };
  return {{wide(kUefiBootOrderName), uefi}, {wide(kLegacyBootOrderName), legacy}, {wide(kBootOptionsName), switches}};
}

// The three as machine-description entries of a machine that boots only
// what the setup program lists: QX_UefiBootOrder with `uefiOptions`, the
// legacy list switched off, removable and USB boot allowed.
inline nlohmann::json makerBootListEntries(const std::vector<uint16_t>& uefiOptions) {
  return nlohmann::json::array({
      {{"name", kUefiBootOrderName}, {"guid", "platform-settings"}, {"boot_list", {{"options", uefiOptions}}}},
      {{"name", kLegacyBootOrderName}, {"guid", "platform-settings"}, {"boot_list", {{"enabled", false}}}},
      {{"name", kBootOptionsName}, {"guid", "platform-settings"}, {"hex", "00 00 00 00 01 01 00 00"}},
  });
}

}  // namespace qx::test
