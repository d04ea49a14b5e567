/*
 * Checks how script entries become scripted keys: a key name, optionally followed by @ and a
 * placement, which is a time, power-on or text on the screen. Good entries print back through
 * scriptedKeyText; a bad one throws KeyScriptError with its index in the script.
 */
#include "host/console/KeyScript.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(KeyScriptTest, PlacementsReadAndPrintBack) {
  struct Case {
    const char* entry;
    ScriptedKey::Trigger trigger;
    uint64_t atUs;
    const char* screenText;
    const char* canonical;
  };
  // Times are held in microseconds, so 150ms becomes 150000. Power-on is time 0, and only the
  // trigger tells it from an unplaced key, whose atUs is 0 too. In "@@10ms" the first @ is the key
  // and the second starts the placement.
  const Case cases[] = {
      {"F2", ScriptedKey::Trigger::WhenWanted, 0, "", "F2"},
      {"Ctrl+F2@power-on", ScriptedKey::Trigger::AtTime, 0, "", "Ctrl+F2@power-on"},
      {"Esc@150ms", ScriptedKey::Trigger::AtTime, 150000, "", "Esc@150ms"},
      {"Esc@2500us", ScriptedKey::Trigger::AtTime, 2500, "", "Esc@2500us"},
      {"F10@screen=Press the ESC", ScriptedKey::Trigger::OnScreenText, 0, "Press the ESC", "F10@screen=Press the ESC"},
      {"@", ScriptedKey::Trigger::WhenWanted, 0, "", "@"},  // the character itself
      {"@@10ms", ScriptedKey::Trigger::AtTime, 10000, "", "@@10ms"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedKey> keys = parseKeyScript({c.entry});
    ASSERT_EQ(keys.size(), 1u) << c.entry;
    EXPECT_EQ(keys[0].trigger, c.trigger) << c.entry;
    EXPECT_EQ(keys[0].atUs, c.atUs) << c.entry;
    EXPECT_EQ(keys[0].screenText, c.screenText) << c.entry;
    EXPECT_EQ(scriptedKeyText(keys[0]), c.canonical) << c.entry;
  }
  EXPECT_EQ(parseKeyScript({"Ctrl+F2@power-on"})[0].key.KeyState.KeyShiftState,
            EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
}

TEST(KeyScriptTest, WrongEntriesAreNamedWithTheirPlace) {
  struct Case {
    std::vector<std::string> script;
    size_t index;
    const char* mentioned;
  };
  // The twenty-digit time is too large for uint64_t. In the last script the times run backwards:
  // 10ms at index 2 is compared with 20ms at index 0, across the untimed F2, and the later entry
  // is blamed.
  const Case cases[] = {
      {{"F2", "Fnord"}, 1, "Fnord"},
      {{"F2@soon"}, 0, "soon"},
      {{"F2@10"}, 0, "F2@10"},  // no unit
      {{"F2@-5ms"}, 0, "-5ms"},
      {{"F2@screen="}, 0, "screen="},  // no text to wait for
      {{"F2@99999999999999999999ms"}, 0, "F2@"},
      {{"Esc@20ms", "F2", "F2@10ms"}, 2, "10ms is before the 20ms"},
  };
  for (const Case& c : cases) {
    try {
      parseKeyScript(c.script);
      ADD_FAILURE() << c.mentioned;
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(error.index, c.index) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.mentioned), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qx::host
