// Key script entries as a description or --keys gives them: the input is
// split at newlines into entries. Parsing throws only KeyScriptError, naming
// an entry that exists; what it accepts prints back as an entry that parses
// to the same key and placement.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/console/KeyScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> entries(1);
  for (size_t index = 0; index < size; ++index) {
    if (data[index] == '\n') {
      entries.emplace_back();
    } else {
      entries.back().push_back(static_cast<char>(data[index]));
    }
  }
  std::vector<qx::host::ScriptedKey> keys;
  try {
    keys = qx::host::parseKeyScript(entries);
  } catch (const qx::host::KeyScriptError& error) {
    if (error.index >= entries.size()) std::abort();
    return 0;
  }
  if (keys.size() != entries.size()) std::abort();
  for (const qx::host::ScriptedKey& key : keys) {
    const std::vector<qx::host::ScriptedKey> again = qx::host::parseKeyScript({qx::host::scriptedKeyText(key)});
    if (again.size() != 1 || again[0].trigger != key.trigger || again[0].atUs != key.atUs ||
        again[0].screenText != key.screenText || again[0].key.Key.ScanCode != key.key.Key.ScanCode ||
        again[0].key.Key.UnicodeChar != key.key.Key.UnicodeChar ||
        again[0].key.KeyState.KeyShiftState != key.key.KeyState.KeyShiftState) {
      std::abort();
    }
  }
  return 0;
}
