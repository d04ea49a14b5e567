#pragma once
// File names as EFI_FILE_PROTOCOL.Open takes them: components separated by
// "\", compared without regard to case as FAT compares them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::host {

struct VolumePath {
  bool absolute = false;                   // started with "\"
  std::vector<std::u16string> components;  // no empty, "." or ".." component
};

// Splits a name. Empty components and "." are dropped; nullopt for ".."
// (no path may climb out of where it starts) or a component holding a
// character no FAT name can hold (control characters, '/', ':', '*', '?',
// '"', '<', '>', '|').
std::optional<VolumePath> parseVolumePath(std::u16string_view name);

// FAT's case-insensitive comparison (ASCII and Latin-1 letters folded).
bool sameVolumeName(std::u16string_view a, std::u16string_view b);

}  // namespace qx::host
