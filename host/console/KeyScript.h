#pragma once
// One entry of a key script (docs/console.md): a key name (KeyName.h),
// optionally followed by when it is pressed:
//
//   "F2"                   when the firmware looks for input, or as soon as
//                          a key notification it matches is registered on
//                          its keyboard (someone holding the key during POST)
//   "F2@power-on"          at power-on, before the firmware runs
//   "F2@150ms", "F2@800us" once virtual time reaches that point of the boot
//   "Esc@screen=Press the" once a screen line containing the text is written
//
// The entries of a script are pressed in order: an entry waits until the
// one before it was pressed.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/Protocol/SimpleTextInEx.h>

namespace qx::host {

struct ScriptedKey {
  enum class Trigger { WhenWanted, AtTime, OnScreenText };
  EFI_KEY_DATA key{};
  Trigger trigger = Trigger::WhenWanted;
  uint64_t atUs = 0;       // Trigger::AtTime (0 is power-on)
  std::string screenText;  // Trigger::OnScreenText
};

// A wrong entry: the message names it by its text; `index` is its place.
struct KeyScriptError : std::invalid_argument {
  KeyScriptError(size_t at, const std::string& message) : std::invalid_argument(message), index(at) {}
  size_t index;
};

// The entries of `entries`, in order. Throws KeyScriptError for the first
// entry that is no key, has an unreadable placement, or names a time before
// that of an earlier timed entry.
std::vector<ScriptedKey> parseKeyScript(const std::vector<std::string>& entries);

// The canonical text of an entry, as the timeline shows it ("F2@150ms").
std::string scriptedKeyText(const ScriptedKey& key);

}  // namespace qx::host
