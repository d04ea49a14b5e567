/*
 * Parses the platform_policy section of a machine description into a PolicyDescription. policyOf
 * is the way in from the whole description and falls back to the defaults when the section is
 * missing; parsePolicyDescription reads the members, using namedOrNumber where a value may be
 * given by name or by number. Absent members keep the defaults of the struct.
 */
#include "host/policy/PolicyDescription.h"

#include <array>
#include <string_view>

#include "host/machine/DescriptionValues.h"

namespace qx::host {

namespace {

struct NamedValue {
  std::string_view name;
  uint32_t value;
};

// The count is written out, so a new entry needs it raised; a count larger than the list would
// compile and leave entries with an empty name and value 0.
constexpr std::array<NamedValue, 15> kMemoryTypes{{
    {"EfiReservedMemoryType", 0},
    {"EfiLoaderCode", 1},
    {"EfiLoaderData", 2},
    {"EfiBootServicesCode", 3},
    {"EfiBootServicesData", 4},
    {"EfiRuntimeServicesCode", 5},
    {"EfiRuntimeServicesData", 6},
    {"EfiConventionalMemory", 7},
    {"EfiUnusableMemory", 8},
    {"EfiACPIReclaimMemory", 9},
    {"EfiACPIMemoryNVS", 10},
    {"EfiMemoryMappedIO", 11},
    {"EfiMemoryMappedIOPortSpace", 12},
    {"EfiPalCode", 13},
    {"EfiPersistentMemory", 14},
}};

constexpr std::array<NamedValue, 4> kBootModes{{
    {"full-configuration", 0x00},
    {"assuming-no-configuration-changes", 0x02},
    {"default-settings", 0x04},
    {"recovery", 0x20},
}};

template <size_t N>
uint32_t namedOrNumber(const DescriptionNode& node, const std::array<NamedValue, N>& names, const char* what) {
  if (node.isString()) {
    const std::string text = node.asString();
    for (const NamedValue& named : names) {
      if (named.name == text) return named.value;
    }
    // Only a clear non-number fails here, to give a message that says what was expected.
    // "recovery" has already returned 0x20 from the table, while "32" or text starting with "0x"
    // goes on to asUnsigned to be read or refused.
    if (text.rfind("0x", 0) != 0 && text.find_first_not_of("0123456789") != std::string::npos) {
      node.fail(std::string("not a ") + what + " name nor a number");
    }
  }
  return static_cast<uint32_t>(node.asUnsigned(UINT32_MAX));
}

std::vector<MemoryTypeBucket> parseBuckets(const DescriptionNode& node) {
  std::vector<MemoryTypeBucket> buckets;
  for (const DescriptionNode& item : node.items()) {
    item.allowOnly({"type", "pages"});
    buckets.push_back({namedOrNumber(item.at("type"), kMemoryTypes, "memory type"),
                       static_cast<uint32_t>(item.at("pages").asUnsigned(UINT32_MAX))});
  }
  return buckets;
}

}  // namespace

PolicyDescription parsePolicyDescription(const DescriptionNode& node) {
  node.allowOnly({"boot_mode", "memory_type_information", "memory_used", "device_presence", "preserved_options",
                  "boot_event_report", "boot_refresh_enable"});
  PolicyDescription policy;
  if (auto mode = node.find("boot_mode")) policy.bootMode = namedOrNumber(*mode, kBootModes, "boot mode");
  if (auto buckets = node.find("memory_type_information")) {
    policy.memoryTypeInformation = parseBuckets(*buckets);
    // The used pages follow the platform's sizes unless memory_used is given, so this must run
    // before that member is read. A bucket of 0x2000 pages alone therefore also counts as 0x2000
    // pages used.
    policy.memoryUsed = *policy.memoryTypeInformation;
  }
  if (auto used = node.find("memory_used")) policy.memoryUsed = parseBuckets(*used);
  if (auto presence = node.find("device_presence")) {
    for (const DescriptionNode& item : presence->items()) {
      item.allowOnly({"group", "present"});
      DevicePresence device;
      device.group = item.at("group").asUnsigned(0xFFFF);
      // A group listed without "present" counts as present, the default of DevicePresence.
      if (auto present = item.find("present")) device.present = present->asBool();
      policy.devicePresence.push_back(device);
    }
  }
  if (auto names = node.find("preserved_options")) {
    for (const DescriptionNode& name : names->items()) policy.preservedOptions.push_back(readUcs2(name));
  }
  if (auto report = node.find("boot_event_report")) policy.bootEventReport = report->asBool();
  if (auto refresh = node.find("boot_refresh_enable")) policy.bootRefreshEnable = refresh->asBool();
  return policy;
}

PolicyDescription policyOf(const nlohmann::json& machineDescription) {
  // The object test comes first, so a description of another JSON type gets the defaults too.
  if (machineDescription.is_object() && machineDescription.contains("platform_policy")) {
    return parsePolicyDescription(DescriptionNode(machineDescription.at("platform_policy"), "$.platform_policy"));
  }
  return {};
}

}  // namespace qx::host
