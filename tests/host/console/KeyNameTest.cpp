/*
 * Checks parsing and printing of key names against each other: a name becomes scan code, character
 * and modifiers, is printed in its canonical spelling, and that spelling must parse to the same
 * key again. Text that names no key gives an empty optional.
 */
#include "host/console/KeyName.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(KeyNameTest, NamesReadAsTheirKeys) {
  struct Case {
    const char* name;
    UINT16 scanCode;
    CHAR16 unicodeChar;
    UINT32 modifiers;
    const char* canonical;
  };
  // A plus also joins modifiers to a key, so the plus key prints as U+002B: "Ctrl++" is read as
  // Ctrl with the key +, and comes back as "Ctrl+U+002B".
  const Case cases[] = {
      {"Enter", SCAN_NULL, CHAR_CARRIAGE_RETURN, 0, "Enter"},
      {"enter", SCAN_NULL, CHAR_CARRIAGE_RETURN, 0, "Enter"},
      {"Esc", SCAN_ESC, 0, 0, "Esc"},
      {"Escape", SCAN_ESC, 0, 0, "Esc"},
      {"F2", SCAN_F2, 0, 0, "F2"},
      {"f12", SCAN_F12, 0, 0, "F12"},
      {"Up", SCAN_UP, 0, 0, "Up"},
      {"PageDown", SCAN_PAGE_DOWN, 0, 0, "PageDown"},
      {"Backspace", SCAN_NULL, CHAR_BACKSPACE, 0, "Backspace"},
      {"Space", SCAN_NULL, u' ', 0, "Space"},
      {"y", SCAN_NULL, u'y', 0, "y"},
      {"Y", SCAN_NULL, u'Y', 0, "Y"},
      {"+", SCAN_NULL, u'+', 0, "U+002B"},
      {"\xc3\xa9", SCAN_NULL, 0xE9, 0, "\xc3\xa9"},
      {"Ctrl+c", SCAN_NULL, u'c', EFI_LEFT_CONTROL_PRESSED, "Ctrl+c"},
      {"ctrl+alt+Delete", SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED, "Ctrl+Alt+Delete"},
      {"Shift+Tab", SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED, "Shift+Tab"},
      {"Ctrl++", SCAN_NULL, u'+', EFI_LEFT_CONTROL_PRESSED, "Ctrl+U+002B"},
      {"U+0041", SCAN_NULL, u'A', 0, "A"},
      {"Scan(0x102)", SCAN_SUSPEND, 0, 0, "Scan(0x102)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<EFI_KEY_DATA> key = parseKeyName(c.name);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Key.ScanCode, c.scanCode);
    EXPECT_EQ(key->Key.UnicodeChar, c.unicodeChar);
    // The valid bit is set even when no modifier is held, so 0 in the table stands for a known,
    // empty shift state.
    EXPECT_EQ(key->KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | c.modifiers);
    EXPECT_EQ(keyName(*key), c.canonical);
    std::optional<EFI_KEY_DATA> again = parseKeyName(keyName(*key));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Key.ScanCode, c.scanCode);
    EXPECT_EQ(again->Key.UnicodeChar, c.unicodeChar);
    EXPECT_EQ(again->KeyState.KeyShiftState, key->KeyState.KeyShiftState);
  }
}

TEST(KeyNameTest, RefusesWhatIsNoKey) {
  // Among these, "Ctrl+" has a modifier but no key, U+12345 does not fit in one CHAR16, and \xff
  // is not valid UTF-8.
  for (const char* name :
       {"", "F25", "Enter2", "yes", "Ctrl+", "Hyper+x", "U+0000", "U+12345", "Scan(0)", "\x01", "\xff"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parseKeyName(name));
  }
}

}  // namespace
}  // namespace qx::host
