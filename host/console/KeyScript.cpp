/*
 * Turns the text of key script entries into ScriptedKey values and back. parseKeyScript walks the
 * entries in order and hands each to parseEntry, which splits key name from placement and reads a
 * time through timeOf. parseEntry sees one entry alone, so what needs its place or its neighbours,
 * the index in an error and the order of times, is left to parseKeyScript. Times are held in
 * microseconds throughout.
 */
#include "host/console/KeyScript.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "host/console/KeyName.h"

namespace qx::host {
namespace {

constexpr std::string_view kPowerOn = "power-on";
constexpr std::string_view kScreen = "screen=";

std::optional<uint64_t> timeOf(std::string_view text) {
  uint64_t unit = 0;
  if (text.ends_with("ms")) {
    unit = 1000;
  } else if (text.ends_with("us")) {
    unit = 1;
  } else {
    return std::nullopt;
  }
  text.remove_suffix(2);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check refuses "1.5ms"; a
  // bare "ms" leaves no digits and fails too.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // Tested by division, since the product itself would wrap; "150ms" passes and gives 150 * 1000 =
  // 150000.
  if (value > UINT64_MAX / unit) return std::nullopt;
  return value * unit;
}

ScriptedKey parseEntry(const std::string& entry) {
  auto fail = [&entry](const std::string& why) {
    return std::invalid_argument("\"" + entry + "\": " + why + " (docs/console.md)");
  };
  // The key may itself be "@", so the placement starts at the first "@"
  // after the first character.
  const size_t at = entry.size() > 1 ? entry.find('@', 1) : std::string::npos;
  // For "@@150ms" the split is at index 1: key "@", placement "150ms". Without a placement `at` is
  // npos and the name is the whole entry.
  const std::string_view name = std::string_view(entry).substr(0, at);
  ScriptedKey scripted;
  std::optional<EFI_KEY_DATA> key = parseKeyName(name);
  if (!key) throw fail("\"" + std::string(name) + "\" is no key name");
  scripted.key = *key;
  if (at == std::string::npos) return scripted;

  const std::string_view placement = std::string_view(entry).substr(at + 1);
  if (placement == kPowerOn) {
    scripted.trigger = ScriptedKey::Trigger::AtTime;
  } else if (placement.starts_with(kScreen) && placement.size() > kScreen.size()) {
    // A bare "screen=" is refused further down instead, as an empty text would be found in every
    // line.
    scripted.trigger = ScriptedKey::Trigger::OnScreenText;
    scripted.screenText = std::string(placement.substr(kScreen.size()));
  } else if (std::optional<uint64_t> time = timeOf(placement)) {
    scripted.trigger = ScriptedKey::Trigger::AtTime;
    scripted.atUs = *time;
  } else {
    throw fail("\"" + std::string(placement) + "\" is no time (power-on, 150ms, 800us) and no screen=TEXT");
  }
  return scripted;
}

std::string timeText(uint64_t us) {
  return us % 1000 == 0 ? std::to_string(us / 1000) + "ms" : std::to_string(us) + "us";
}

}  // namespace

std::vector<ScriptedKey> parseKeyScript(const std::vector<std::string>& entries) {
  std::vector<ScriptedKey> keys;
  std::optional<uint64_t> lastTime;
  for (size_t index = 0; index < entries.size(); ++index) {
    const std::string& entry = entries[index];
    ScriptedKey key;
    try {
      key = parseEntry(entry);
    } catch (const std::invalid_argument& error) {
      throw KeyScriptError(index, error.what());
    }
    if (key.trigger == ScriptedKey::Trigger::AtTime) {
      // Equal times pass. Entries without a time leave lastTime alone, so "F2@150ms", "Esc",
      // "Up@100ms" fails at index 2.
      if (lastTime && key.atUs < *lastTime) {
        throw KeyScriptError(index, "\"" + entry + "\": " + timeText(key.atUs) + " is before the " +
                                        timeText(*lastTime) + " of an earlier entry; keys are pressed in order");
      }
      lastTime = key.atUs;
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

std::string scriptedKeyText(const ScriptedKey& key) {
  std::string text = keyName(key.key);
  switch (key.trigger) {
    case ScriptedKey::Trigger::WhenWanted: break;
    case ScriptedKey::Trigger::AtTime: text += key.atUs == 0 ? "@power-on" : "@" + timeText(key.atUs); break;
    case ScriptedKey::Trigger::OnScreenText: text += "@screen=" + key.screenText; break;
  }
  return text;
}

}  // namespace qx::host
