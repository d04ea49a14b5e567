/*
 * Converts a boot list between its readable form and its fixed byte layout. Encoding is strict and
 * fails at the offending member, while decoding takes bytes of any length and reads those beyond
 * the end as 0. Both share the offsets below: positions, option numbers and enabled flags lie in
 * three separate arrays with one element per slot.
 */
#include "host/policy/BootOrderListForm.h"

#include <algorithm>
#include <string>

#include "host/common/LittleEndian.h"

namespace qx::host {

namespace {

// The fields adjoin: the count in bytes 0 and 1, positions in 2 to 26, 16-bit numbers in 27 to 76,
// the two single bytes 77 and 78, and the entry flags in 79 to 103.
constexpr size_t kSlots = 25;
constexpr size_t kPositionsOffset = 2;
constexpr size_t kNumbersOffset = 27;
constexpr size_t kListEnabledOffset = 0x4D;
constexpr size_t kReservedOffset = 0x4E;
constexpr size_t kEntryEnabledOffset = 79;

}  // namespace

std::vector<uint8_t> encodeBootOrderList(const DescriptionNode& node) {
  node.allowOnly({"enabled", "entries", "positions", "reserved"});
  std::vector<uint8_t> list(kBootOrderListSize, 0);
  list[kListEnabledOffset] = node.find("enabled") ? node.at("enabled").asBool() : 1;
  if (auto reserved = node.find("reserved")) list[kReservedOffset] = static_cast<uint8_t>(reserved->asUnsigned(0xFF));

  std::vector<DescriptionNode> entries;
  if (auto found = node.find("entries")) entries = found->items();
  if (entries.size() > kSlots)
    node.at("entries").fail("a boot list has 25 slots, " + std::to_string(entries.size()) + " entries given");
  // The count has 16 bits, but at most 25 entries leave its high byte 0.
  list[0] = static_cast<uint8_t>(entries.size());
  for (size_t slot = 0; slot < entries.size(); ++slot) {
    const DescriptionNode& entry = entries[slot];
    uint64_t number = 0;
    bool enabled = true;
    if (entry.isObject()) {
      entry.allowOnly({"option", "enabled"});
      number = entry.at("option").asUnsigned(0xFFFF);
      if (auto flag = entry.find("enabled")) enabled = flag->asBool();
    } else {
      number = entry.asUnsigned(0xFFFF);
    }
    // For slot 1 and option 0x0102, byte 29 becomes 02 and byte 30 becomes 01.
    writeLe16(&list[kNumbersOffset + 2 * slot], static_cast<uint16_t>(number));
    list[kEntryEnabledOffset + slot] = enabled ? 1 : 0;
    list[kPositionsOffset + slot] = static_cast<uint8_t>(slot + 1);
  }
  // Overwrites the default positions set in the loop above.
  if (auto positions = node.find("positions")) {
    std::vector<DescriptionNode> values = positions->items();
    if (values.size() != entries.size()) positions->fail("give one position per entry");
    for (size_t place = 0; place < values.size(); ++place) {
      list[kPositionsOffset + place] = static_cast<uint8_t>(values[place].asUnsigned(0xFF));
    }
  }
  return list;
}

nlohmann::json decodeBootOrderList(const std::vector<uint8_t>& bytes) {
  nlohmann::json out = nlohmann::json::object();
  // Too short to hold the count, so only the size is given.
  if (bytes.size() < 2) return {{"size", bytes.size()}};
  const size_t count = readLe16(bytes.data());
  if (bytes.size() != kBootOrderListSize || count > kSlots) {
    out["size"] = bytes.size();
    out["count"] = count;
  }
  auto byteAt = [&](size_t offset) -> int { return offset < bytes.size() ? bytes[offset] : 0; };
  out["enabled"] = byteAt(kListEnabledOffset) != 0;
  nlohmann::json entries = nlohmann::json::array();
  nlohmann::json positions = nlohmann::json::array();
  for (size_t slot = 0; slot < std::min(count, kSlots); ++slot) {
    const int number = byteAt(kNumbersOffset + 2 * slot) | (byteAt(kNumbersOffset + 2 * slot + 1) << 8);
    // The encoder reads a bare number as an enabled entry, so both forms written here can be
    // encoded again.
    if (byteAt(kEntryEnabledOffset + slot) != 0)
      entries.push_back(number);
    else
      entries.push_back({{"option", number}, {"enabled", false}});
    positions.push_back(byteAt(kPositionsOffset + slot));
  }
  out["entries"] = entries;
  out["positions"] = positions;
  if (byteAt(kReservedOffset) != 0) out["reserved"] = byteAt(kReservedOffset);
  return out;
}

}  // namespace qx::host
