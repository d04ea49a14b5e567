/*
 * Turns one variable entry of a machine description into a name, GUID, attributes and the exact
 * bytes to store. parseInitialVariable finds the single value form given and passes its node to
 * the matching encoder. Load options take two steps, from node to fields and from fields to bytes,
 * so that encodeLoadOption also serves callers that have no description. Errors in a description
 * are raised at the node that causes them, and multi-byte numbers are written little-endian.
 */
#include "host/machine/InitialVariable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

#include <uefi/RuntimeServices.h>

#include "host/common/GuidText.h"
#include "host/machine/DescriptionValues.h"

namespace qx::host {

namespace {

// Written as the last four bytes of a load option, and only behind group flags.
constexpr uint32_t kTrailerTag = 0x51585349;

// Lowest byte first: 0x1234 in 2 bytes gives 34 12. Higher bytes of value are dropped without
// notice, so callers check the range, and bytes may be at most 8, as a shift by 64 is undefined.
void appendLe(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
  for (size_t index = 0; index < bytes; ++index) out.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

void appendUcs2(std::vector<uint8_t>& out, std::u16string_view text) {
  auto bytes = ucs2Bytes(text, true);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

LoadOptionFields parseLoadOption(const DescriptionNode& node) {
  node.allowOnly({"description", "device_path", "attributes", "optional_data", "optional_text", "group_flags"});
  LoadOptionFields option;
  option.description = readUcs2(node.at("description"));
  option.filePath = readDevicePath(node.at("device_path"));
  // The encoded option stores this length in 16 bits. encodeLoadOption checks it too, but only
  // here can the error point at the node.
  if (option.filePath.size() > 0xFFFF) node.at("device_path").fail("a load option's path is at most 65535 bytes");
  if (auto attributes = node.find("attributes"))
    option.attributes = static_cast<uint32_t>(attributes->asUnsigned(UINT32_MAX));
  auto hex = node.find("optional_data");
  auto text = node.find("optional_text");
  // Both members fill the same field, so accepting both would let one silently replace the other.
  if (hex && text) text->fail("give optional_data or optional_text, not both");
  if (hex) option.optionalData = readHexBytes(*hex);
  if (text) {
    // UCS-2 without a terminator, as shells pass their arguments.
    option.optionalData = ucs2Bytes(readUcs2(*text), false);
  }
  // Left unset when absent, which differs from 0: flags of 0 still add the trailer to the encoded
  // option.
  if (auto flags = node.find("group_flags")) option.groupFlags = static_cast<uint32_t>(flags->asUnsigned(UINT32_MAX));
  return option;
}

// The platform's boot lists (QX_UefiBootOrder, QX_LegacyBootOrder): a count,
// 25 one-based positions, 25 option numbers, the list switch, one byte kept
// as it is, and 25 entry switches; 104 bytes.
constexpr size_t kBootListSlots = 25;
// 2 for the count, 25 positions, 50 for the numbers, 1 switch, 1 kept byte and 25 entry switches
// make 104.
constexpr size_t kBootListSize = 104;

// Each array is filled to 25 slots with zeros, so the size is the same for any number of options.
// With options 3 and 7 and 7 disabled, the count is 2, the positions start 1, 2, 0, the numbers
// start 03 00 07 00, and the entry switches start 1, 0, 0.
std::vector<uint8_t> encodeBootList(const DescriptionNode& node) {
  node.allowOnly({"enabled", "options", "disabled"});
  std::vector<uint16_t> numbers;
  if (auto options = node.find("options")) {
    for (const DescriptionNode& number : options->items())
      numbers.push_back(static_cast<uint16_t>(number.asUnsigned(0xFFFF)));
    // The loops below stop after 25 slots, so a longer list would store a count larger than its
    // entries.
    if (numbers.size() > kBootListSlots) options->fail("a boot list holds at most 25 options");
  }
  std::vector<uint16_t> disabled;
  if (auto off = node.find("disabled")) {
    for (const DescriptionNode& number : off->items()) {
      disabled.push_back(static_cast<uint16_t>(number.asUnsigned(0xFFFF)));
      // Needs the complete option list, which is why "options" is read first. A number outside it
      // would otherwise have no effect at all.
      if (std::find(numbers.begin(), numbers.end(), disabled.back()) == numbers.end()) {
        number.fail("a disabled option must be one of \"options\"");
      }
    }
  }
  // A list without "enabled" is switched on.
  const bool enabled = node.find("enabled") ? node.at("enabled").asBool() : true;

  std::vector<uint8_t> data;
  data.reserve(kBootListSize);
  appendLe(data, numbers.size(), 2);
  for (size_t slot = 0; slot < kBootListSlots; ++slot)
    data.push_back(slot < numbers.size() ? static_cast<uint8_t>(slot + 1) : 0);
  for (size_t slot = 0; slot < kBootListSlots; ++slot) appendLe(data, slot < numbers.size() ? numbers[slot] : 0, 2);
  data.push_back(enabled ? 1 : 0);
  data.push_back(0);
  for (size_t slot = 0; slot < kBootListSlots; ++slot) {
    // Unused slots are off, and a number listed twice in the options is switched off in both
    // places.
    const bool on =
        slot < numbers.size() && std::find(disabled.begin(), disabled.end(), numbers[slot]) == disabled.end();
    data.push_back(on ? 1 : 0);
  }
  return data;
}

struct NamedGuid {
  std::string_view name;
  EFI_GUID guid;
};

// The namespaces a description is likely to write into, by a readable name.
const std::array<NamedGuid, 6> kNamedGuids{{
    {"global", gEfiGlobalVariableGuid},
    {"platform-settings", {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}}},
    {"factory-config", {0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}}},
    {"diagnostics-request", {0xF9DCFEC6, 0x9B68, 0x491A, {0xAC, 0xDF, 0x39, 0xDA, 0xB3, 0x4D, 0xA6, 0x55}}},
    {"secure-boot-setting", {0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}}},
    {"bios-update-status", {0x3A3DE8BB, 0x6BC4, 0x48B4, {0xB1, 0x1A, 0x1B, 0xB8, 0xD8, 0x88, 0xA9, 0x54}}},
}};

}  // namespace

// The order is attributes, path length, description with its NUL, path, optional data, then the
// trailer when there are group flags. The description's end is found by its NUL and the path's by
// its length; optional data is simply what follows. A description "A" with a 4-byte path and
// nothing else takes 4 + 2 + 4 + 4 = 14 bytes.
std::vector<uint8_t> encodeLoadOption(const LoadOptionFields& option) {
  if (option.filePath.size() > 0xFFFF) throw std::length_error("load option device path longer than 65535 bytes");
  std::vector<uint8_t> data;
  appendLe(data, option.attributes, 4);
  appendLe(data, option.filePath.size(), 2);
  appendUcs2(data, option.description);
  data.insert(data.end(), option.filePath.begin(), option.filePath.end());
  data.insert(data.end(), option.optionalData.begin(), option.optionalData.end());
  if (option.groupFlags) {
    appendLe(data, *option.groupFlags, 4);
    appendLe(data, kTrailerTag, 4);
  }
  return data;
}

// Names must match exactly, case included; other text is tried as a GUID, and nullopt means it was
// neither.
std::optional<EFI_GUID> variableGuidByName(std::string_view text) {
  for (const NamedGuid& named : kNamedGuids) {
    if (named.name == text) return named.guid;
  }
  return parseGuid(text);
}

// The order of kForms matters: a form's position is its bit in the mask below, and when several
// are given the earliest counts as the chosen one. A new form has to be added to kForms, to the
// allowed members and to the chain of branches, whose last branch takes whatever is left as hex.
InitialVariable parseInitialVariable(const DescriptionNode& node) {
  static constexpr std::array<std::string_view, 10> kForms{"load_option", "boot_list", "uint16_list", "uint8", "uint16",
                                                           "uint32",      "uint64",    "ucs2",        "ascii", "hex"};
  node.allowOnly({"name", "guid", "attributes", "load_option", "boot_list", "uint16_list", "uint8", "uint16", "uint32",
                  "uint64", "ucs2", "ascii", "hex"});
  InitialVariable variable;
  variable.name = readUcs2(node.at("name"));
  if (variable.name.empty()) node.at("name").fail("a variable needs a name");

  variable.guid = gEfiGlobalVariableGuid;
  if (auto guid = node.find("guid")) {
    auto parsed = variableGuidByName(guid->asString());
    if (!parsed) guid->fail("not a GUID (8-4-4-4-12 hex digits) nor a known namespace name");
    variable.guid = *parsed;
  }
  variable.attributes = 0x7;  // non-volatile, boot-service and runtime access
  if (auto attributes = node.find("attributes")) {
    variable.attributes = static_cast<uint32_t>(attributes->asUnsigned(UINT32_MAX));
  }

  // The forms given, one bit each in the order of kForms: one pass over the
  // entry's few members rather than a lookup of every form.
  unsigned given = 0;
  for (const auto& member : node.json().get_ref<const nlohmann::json::object_t&>()) {
    const auto known = std::find(kForms.begin(), kForms.end(), member.first);
    if (known != kForms.end()) given |= 1u << (known - kForms.begin());
  }
  // Must come before the lookup below: counting the trailing zeros of 0 gives 32, far outside
  // kForms.
  if (given == 0)
    node.fail("missing the value (one of load_option, boot_list, uint16_list, uint8 ... uint64, ucs2, ascii, hex)");
  const std::string_view formName = kForms[std::countr_zero(given)];
  // Clearing the lowest set bit leaves the surplus forms. With uint16 (bit 4) and hex (bit 9),
  // given is 0x210, formName is "uint16" and others is 0x200, so the error is raised at "hex" and
  // mentions "uint16".
  if (const unsigned others = given & (given - 1); others != 0) {
    node.at(kForms[std::countr_zero(others)])
        .fail("a variable takes one value form; \"" + std::string(formName) + "\" is given too");
  }
  // Present for certain, since its bit came from a member of this node.
  const std::optional<DescriptionNode> form = node.find(formName);

  auto& data = variable.data;
  if (formName == "load_option") {
    data = encodeLoadOption(parseLoadOption(*form));
  } else if (formName == "boot_list") {
    data = encodeBootList(*form);
  } else if (formName == "uint16_list") {
    for (const DescriptionNode& number : form->items()) appendLe(data, number.asUnsigned(0xFFFF), 2);
  } else if (formName == "uint8") {
    appendLe(data, form->asUnsigned(0xFF), 1);
  } else if (formName == "uint16") {
    appendLe(data, form->asUnsigned(0xFFFF), 2);
  } else if (formName == "uint32") {
    appendLe(data, form->asUnsigned(UINT32_MAX), 4);
  } else if (formName == "uint64") {
    appendLe(data, form->asUnsigned(), 8);
  } else if (formName == "ucs2") {
    appendUcs2(data, readUcs2(*form));
  } else if (formName == "ascii") {
    const std::string text = form->asString();
    // The cast matters where char is signed: bytes above 0x7F would be negative and pass the
    // comparison.
    for (char c : text) {
      if (static_cast<unsigned char>(c) > 0x7F) form->fail("not ASCII text");
    }
    data.assign(text.begin(), text.end());
    data.push_back(0);
  } else {
    data = readHexBytes(*form);
  }
  // A store takes an empty write as a deletion.
  if (data.empty()) form->fail("the value is empty");
  return variable;
}

}  // namespace qx::host
