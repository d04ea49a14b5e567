/*
 * Translates between key names such as "Ctrl+F10" and the key data a firmware keyboard delivers.
 * Both directions search the same two tables, one for keys and one for modifiers, so a new entry
 * serves parsing and printing alike. Parsing strips modifiers from the left and then reads what
 * remains as a single key; printing writes the modifiers first and then the most readable form the
 * key has.
 */
#include "host/console/KeyName.h"

#include <array>
#include <cstdio>

#include "host/common/AsciiText.h"
#include "host/common/Ucs2Text.h"

namespace qx::host {

namespace {

// A key is identified by the pair of scan code and character. In this table exactly one of the two
// is set, the other being zero.
struct NamedKey {
  std::string_view name;
  UINT16 scanCode;
  CHAR16 unicodeChar;
};

// The first name of a key is its canonical one.
constexpr std::array kNamedKeys = {
    NamedKey{"Enter", SCAN_NULL, CHAR_CARRIAGE_RETURN},
    NamedKey{"Return", SCAN_NULL, CHAR_CARRIAGE_RETURN},
    NamedKey{"Backspace", SCAN_NULL, CHAR_BACKSPACE},
    NamedKey{"Tab", SCAN_NULL, CHAR_TAB},
    NamedKey{"Space", SCAN_NULL, u' '},
    NamedKey{"Esc", SCAN_ESC, 0},
    NamedKey{"Escape", SCAN_ESC, 0},
    NamedKey{"Up", SCAN_UP, 0},
    NamedKey{"Down", SCAN_DOWN, 0},
    NamedKey{"Right", SCAN_RIGHT, 0},
    NamedKey{"Left", SCAN_LEFT, 0},
    NamedKey{"Home", SCAN_HOME, 0},
    NamedKey{"End", SCAN_END, 0},
    NamedKey{"Insert", SCAN_INSERT, 0},
    NamedKey{"Delete", SCAN_DELETE, 0},
    NamedKey{"Del", SCAN_DELETE, 0},
    NamedKey{"PageUp", SCAN_PAGE_UP, 0},
    NamedKey{"PageDown", SCAN_PAGE_DOWN, 0},
    NamedKey{"F1", SCAN_F1, 0},
    NamedKey{"F2", SCAN_F2, 0},
    NamedKey{"F3", SCAN_F3, 0},
    NamedKey{"F4", SCAN_F4, 0},
    NamedKey{"F5", SCAN_F5, 0},
    NamedKey{"F6", SCAN_F6, 0},
    NamedKey{"F7", SCAN_F7, 0},
    NamedKey{"F8", SCAN_F8, 0},
    NamedKey{"F9", SCAN_F9, 0},
    NamedKey{"F10", SCAN_F10, 0},
    NamedKey{"F11", SCAN_F11, 0},
    NamedKey{"F12", SCAN_F12, 0},
    NamedKey{"F13", SCAN_F13, 0},
    NamedKey{"F14", SCAN_F14, 0},
    NamedKey{"F15", SCAN_F15, 0},
    NamedKey{"F16", SCAN_F16, 0},
    NamedKey{"F17", SCAN_F17, 0},
    NamedKey{"F18", SCAN_F18, 0},
    NamedKey{"F19", SCAN_F19, 0},
    NamedKey{"F20", SCAN_F20, 0},
    NamedKey{"F21", SCAN_F21, 0},
    NamedKey{"F22", SCAN_F22, 0},
    NamedKey{"F23", SCAN_F23, 0},
    NamedKey{"F24", SCAN_F24, 0},
};

struct Modifier {
  std::string_view name;
  UINT32 bit;
};

// The order here is the order in which keyName writes modifiers: Ctrl comes before Alt whatever
// order was parsed.
constexpr std::array kModifiers = {
    Modifier{"Ctrl", EFI_LEFT_CONTROL_PRESSED},    Modifier{"Control", EFI_LEFT_CONTROL_PRESSED},
    Modifier{"Alt", EFI_LEFT_ALT_PRESSED},         Modifier{"Shift", EFI_LEFT_SHIFT_PRESSED},
    Modifier{"Logo", EFI_LEFT_LOGO_PRESSED},       Modifier{"RightCtrl", EFI_RIGHT_CONTROL_PRESSED},
    Modifier{"RightAlt", EFI_RIGHT_ALT_PRESSED},   Modifier{"RightShift", EFI_RIGHT_SHIFT_PRESSED},
    Modifier{"RightLogo", EFI_RIGHT_LOGO_PRESSED}, Modifier{"Menu", EFI_MENU_KEY_PRESSED},
    Modifier{"SysReq", EFI_SYS_REQ_PRESSED},
};

std::optional<uint32_t> parseHex(std::string_view digits, uint32_t max) {
  // Eight digits fill 32 bits exactly, so the loop below cannot overflow; leading zeros count
  // towards the eight.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value > max) return std::nullopt;
  return value;
}

// The key part of a name, without modifiers.
std::optional<EFI_INPUT_KEY> parseBaseKey(std::string_view name) {
  // Names go first, ahead of the spelled-out forms; a single letter matches none of them and falls
  // through to the last case.
  for (const NamedKey& key : kNamedKeys) {
    if (equalsIgnoringCase(name, key.name)) return EFI_INPUT_KEY{key.scanCode, key.unicodeChar};
  }
  // "U+0041" is the letter A. Zero is refused because a key with neither scan code nor character
  // says nothing.
  if (name.size() > 2 && (name.substr(0, 2) == "U+" || name.substr(0, 2) == "u+")) {
    if (auto value = parseHex(name.substr(2), 0xFFFF); value && *value != 0) {
      return EFI_INPUT_KEY{SCAN_NULL, static_cast<CHAR16>(*value)};
    }
    return std::nullopt;
  }
  if (name.size() > 6 && equalsIgnoringCase(name.substr(0, 5), "Scan(") && name.back() == ')') {
    // Drops the five characters of "Scan(" and the closing parenthesis: "Scan(0x17)" has 10
    // characters, and the 4 from offset 5 are "0x17". The digits are hexadecimal with or without
    // the prefix.
    std::string_view digits = name.substr(5, name.size() - 6);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    if (auto value = parseHex(digits, 0xFFFF); value && *value != 0) {
      return EFI_INPUT_KEY{static_cast<UINT16>(*value), 0};
    }
    return std::nullopt;
  }
  // One character, given as UTF-8.
  std::optional<std::u16string> text = fromUtf8(name);
  // Exactly one code unit: a character beyond the BMP becomes two and is refused, as are control
  // characters, which need a name or the U+ form.
  if (text && text->size() == 1 && (*text)[0] >= 0x20 && (*text)[0] != 0x7F) {
    return EFI_INPUT_KEY{SCAN_NULL, (*text)[0]};
  }
  return std::nullopt;
}

}  // namespace

std::optional<EFI_KEY_DATA> parseKeyName(std::string_view name) {
  EFI_KEY_DATA key{};
  key.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID;
  // "+" alone, or a trailing "+" as in "Ctrl++", is the plus key.
  for (;;) {
    // Searching from the second character keeps a leading plus as a key. "Ctrl++" splits at offset
    // 4 and leaves "+", where no further plus is found.
    const size_t plus = name.find('+', 1);
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = name.substr(0, plus);
    const Modifier* found = nullptr;
    for (const Modifier& candidate : kModifiers) {
      if (equalsIgnoringCase(modifier, candidate.name)) found = &candidate;
    }
    // The name is left whole at this point, so "Ctrl+U+0041" loses only "Ctrl+". An unknown
    // modifier also ends up here and then fails in parseBaseKey.
    if (found == nullptr) break;  // "U+0041" and the like
    // Only the bit is added; the character stays as written, so "Shift+a" keeps a lower-case a.
    key.KeyState.KeyShiftState |= found->bit;
    name.remove_prefix(plus + 1);
  }
  std::optional<EFI_INPUT_KEY> base = parseBaseKey(name);
  if (!base) return std::nullopt;
  key.Key = *base;
  return key;
}

std::string keyName(const EFI_KEY_DATA& key) {
  std::string text;
  const UINT32 shift = key.KeyState.KeyShiftState;
  if ((shift & EFI_SHIFT_STATE_VALID) != 0) {
    for (const Modifier& modifier : kModifiers) {
      // Shares its bit with "Ctrl", and would otherwise give "Ctrl+Control+".
      if (modifier.name == "Control") continue;
      if ((shift & modifier.bit) != 0) text += std::string(modifier.name) + "+";
    }
  }
  // The first match wins, so a carriage return prints as "Enter" and not "Return".
  for (const NamedKey& named : kNamedKeys) {
    if (named.scanCode == key.Key.ScanCode && named.unicodeChar == key.Key.UnicodeChar) {
      return text + std::string(named.name);
    }
  }
  // The longest result, "Scan(0xFFFF)", takes 13 bytes with its terminator.
  char buffer[16];
  if (key.Key.ScanCode != SCAN_NULL) {
    std::snprintf(buffer, sizeof buffer, "Scan(0x%X)", key.Key.ScanCode);
    return text + buffer;
  }
  const CHAR16 c = key.Key.UnicodeChar;
  // Characters that would be invisible or ambiguous in a name, such as a plus, use the numeric
  // form: "U+002B". Surrogates do too, since one alone is no character.
  if (c > 0x20 && c != 0x7F && c != u'+' && (c < 0xD800 || c > 0xDFFF)) {
    return text + toUtf8(std::u16string_view(&c, 1));
  }
  std::snprintf(buffer, sizeof buffer, "U+%04X", c);
  return text + buffer;
}

}  // namespace qx::host
