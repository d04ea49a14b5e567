#pragma once
// The checks a description must pass before a run writes anything: what the
// platform's services read only when a power-on installs them, and the disk
// media the device tree names, are read once when the description is loaded,
// so that a bad entry is refused before the store is seeded.

#include <filesystem>

#include <nlohmann/json.hpp>

namespace qx::host {

// How deep objects and arrays of a description may nest. The deepest real
// description (a device tree with bridges and hubs) is far from it; past it
// every copy of the document would risk the stack.
inline constexpr size_t kMaxDescriptionDepth = 64;

// Throws DescriptionError when the document nests deeper than
// kMaxDescriptionDepth. Walks without recursion.
void checkDescriptionDepth(const nlohmann::json& description);

// Reads every service section ("console", "dialogs", "smm", "post",
// "smbios", "legacy_bios", "platform_policy", "platform_services",
// "security") and opens
// every disk medium of the device tree. Throws DescriptionError (or
// std::invalid_argument naming the JSON path) for the first that is wrong.
void precheckDescription(const nlohmann::json& description, const std::filesystem::path& baseDirectory);

}  // namespace qx::host
