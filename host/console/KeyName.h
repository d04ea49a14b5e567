#pragma once
// The readable notation of keys in key scripts (docs/console.md): a key name
// such as "Enter", "Esc", "F2", "Up", "PageDown", "Space", or a single
// character such as "y", optionally after modifiers: "Ctrl+C", "Alt+F10",
// "Shift+Tab". Names and modifiers are matched without regard to case; a
// single character stands for itself.

#include <optional>
#include <string>
#include <string_view>

#include <uefi/Protocol/SimpleTextInEx.h>

namespace qx::host {

// The key a name stands for, with the shift state the modifiers give
// (EFI_SHIFT_STATE_VALID always set) and no toggle state; nullopt for a name
// that is no key.
std::optional<EFI_KEY_DATA> parseKeyName(std::string_view name);

// The canonical name of a key ("F2", "Enter", "Ctrl+c", "y", or
// "Scan(0x1234)"/"U+1234" for what has no name); parseKeyName reads it back.
std::string keyName(const EFI_KEY_DATA& key);

}  // namespace qx::host
