/*
 * Turns one member of "settings" into a MachineSetting: a token, its optional token space, a width
 * and a value. parseMachineSetting first looks the key up in the table of known names. A hit
 * supplies token, space and width, so readPlainValue can take a bare value; otherwise the key must
 * be a token number, with a GUID and a colon before it if it has a space, and readTypedValue takes
 * the width from the value. Both ways end in readPlainValue, which fills buffer for pointer
 * settings and number for the rest.
 */
#include "host/machine/MachineSetting.h"

#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/machine/DescriptionValues.h"

namespace qx::host {

namespace {

using Width = MachineSetting::Width;

// The token spaces used by rows of the table in knownSettings; rows without one carry std::nullopt
// there.
constexpr EFI_GUID kTpmSettingsSpace{0x0D3FB176, 0x9569, 0x4D51, {0xA3, 0xEF, 0x7D, 0x61, 0xC6, 0x4F, 0xEA, 0xBA}};
constexpr EFI_GUID kPlatformResetSpace{0x63826333, 0xE603, 0x4B1C, {0x9E, 0xFA, 0x08, 0x18, 0x67, 0xC7, 0xE0, 0x17}};
constexpr EFI_GUID kPlatformStateSpace{0xAE20B3FA, 0x9CB0, 0x4172, {0x95, 0x0C, 0x6B, 0x3A, 0x52, 0x68, 0x87, 0x61}};
constexpr EFI_GUID kWakeSpace{0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
constexpr EFI_GUID kConnectSpace{0xC0B8CF8C, 0x120A, 0x4BA4, {0xBD, 0x1E, 0xAF, 0x68, 0xC7, 0xA2, 0x44, 0x17}};
constexpr EFI_GUID kRecoveryKeySpace{0x4ECDE820, 0x892D, 0x4B17, {0x86, 0x09, 0x34, 0x5C, 0xD6, 0x1E, 0x06, 0xD2}};
constexpr EFI_GUID kTpmWarningSpace{0x62609F19, 0x5016, 0x48C0, {0x8A, 0x95, 0x96, 0x77, 0x01, 0x45, 0xB1, 0xB0}};

// The vector gets its full 16 bytes before writeLeGuid writes through the bare pointer.
std::vector<uint8_t> guidBytes(const DescriptionNode& node) {
  auto guid = parseGuid(node.asString());
  if (!guid) node.fail("not a GUID (8-4-4-4-12 hex digits)");
  std::vector<uint8_t> bytes(sizeof(EFI_GUID));
  writeLeGuid(bytes.data(), *guid);
  return bytes;
}

// Only the integer widths get here, because readPlainValue deals with Pointer and Boolean before
// it asks for a limit. The default therefore serves Uint64.
uint64_t maxOf(Width width) {
  switch (width) {
    case Width::Boolean: return 1;
    case Width::Uint8: return 0xFF;
    case Width::Uint16: return 0xFFFF;
    case Width::Uint32: return UINT32_MAX;
    default: return UINT64_MAX;
  }
}

// A plain value of a known width: true/false, a number, or for a pointer a
// string (UCS-2) or {"hex"}/{"guid"}.
void readPlainValue(MachineSetting& setting, const DescriptionNode& value) {
  // The pointer case must return before the numeric code below, as its value goes into buffer and
  // number is left alone. If an object has several of the forms, hex is taken before guid and guid
  // before ucs2.
  if (setting.width == Width::Pointer) {
    if (value.isString()) {
      setting.buffer = ucs2Bytes(readUcs2(value), true);
      return;
    }
    value.allowOnly({"hex", "guid", "ucs2"});
    if (auto hex = value.find("hex"))
      setting.buffer = readHexBytes(*hex);
    else if (auto guid = value.find("guid"))
      setting.buffer = guidBytes(*guid);
    else if (auto text = value.find("ucs2"))
      setting.buffer = ucs2Bytes(readUcs2(*text), true);
    else
      value.fail("a pointer setting takes a string, {\"hex\": ...}, {\"guid\": ...} or {\"ucs2\": ...}");
    return;
  }
  if (setting.width == Width::Boolean) {
    // Accepts true and false as well as 0 and 1; either way number ends up as 0 or 1.
    setting.number = value.json().is_boolean() ? value.asBool() : value.asUnsigned(1);
    return;
  }
  // The limit follows the width, so 70000 for a Uint16 setting such as PlatformBootTimeout is
  // refused instead of being cut to 4464.
  setting.number = value.asUnsigned(maxOf(setting.width));
}

// {"uint16": 3} and the like, for settings given by number.
void readTypedValue(MachineSetting& setting, const DescriptionNode& value) {
  static const std::vector<std::pair<std::string_view, Width>> kForms{
      {"boolean", Width::Boolean}, {"uint8", Width::Uint8},  {"uint16", Width::Uint16}, {"uint32", Width::Uint32},
      {"uint64", Width::Uint64},   {"ucs2", Width::Pointer}, {"hex", Width::Pointer},   {"guid", Width::Pointer}};
  // Exactly one member means that the width is never ambiguous, and that begin() in the last error
  // message has an element to point at.
  if (!value.isObject() || value.json().size() != 1) {
    value.fail(
        "a setting given by number takes one typed value: {\"boolean\"|\"uint8\"|\"uint16\"|\"uint32\"|"
        "\"uint64\"|\"ucs2\"|\"hex\"|\"guid\": ...}");
  }
  for (auto [name, width] : kForms) {
    if (value.find(name)) {
      // Set before the call, because readPlainValue branches on it. A pointer form passes the
      // whole object, since readPlainValue looks up "hex", "guid" or "ucs2" itself; the others
      // pass just the member's value. {"uint16": 3} thus becomes width Uint16 and number 3.
      setting.width = width;
      return readPlainValue(setting, width == Width::Pointer ? value : value.at(name));
    }
  }
  value.fail("unknown value type \"" + value.json().begin().key() + "\"");
}

}  // namespace

// The table is built on the first call and never changes afterwards, so references to it and the
// pointers findKnownSetting returns stay valid while the program runs.
const std::vector<KnownSetting>& knownSettings() {
  static const std::vector<KnownSetting> kSettings{
      {"PlatformFirmwareVendor", std::nullopt, 0x156, Width::Pointer},
      {"PlatformFirmwareRevision", std::nullopt, 0x1F1, Width::Uint32},
      {"HardwareErrorRecordLevel", std::nullopt, 0x159, Width::Uint16},
      {"PlatformBootTimeout", std::nullopt, 0x160, Width::Uint16},
      {"ConInConnectOnDemand", std::nullopt, 0x1B3, Width::Boolean},
      {"MemoryTypeInfoFeedback", std::nullopt, 0x1A0, Width::Boolean},
      {"BootModeSwitchEnable", std::nullopt, 0x213, Width::Boolean},
      {"UsbHostsConnected", std::nullopt, 0x170, Width::Boolean},
      {"UsbDeferredConnect", std::nullopt, 0x1FA, Width::Boolean},
      {"DeviceOptionFlags", std::nullopt, 0x1C6, Width::Uint8},
      {"AccessCheckAtBoot", std::nullopt, 0x18C, Width::Boolean},
      {"HotKeyPromptShown", std::nullopt, 0x1D9, Width::Boolean},
      {"AlternateLogoSelected", std::nullopt, 0x177, Width::Boolean},
      {"BootLogoFile", std::nullopt, 0x47, Width::Pointer},
      {"FirmwareReleaseNumber", std::nullopt, 0x1D7, Width::Uint16},
      {"BiosBuildVersionString", std::nullopt, 0x155, Width::Pointer},
      {"ActiveTpmInterfaceType", kTpmSettingsSpace, 0x1001E, Width::Uint8},
      {"CrbIdleBypass", kTpmSettingsSpace, 0x1001F, Width::Uint8},
      {"TpmInstanceGuid", kTpmSettingsSpace, 0x1000F, Width::Pointer},
      {"PlatformResetAllowed", kPlatformResetSpace, 2, Width::Boolean},
      {"ColdResetRequired", kPlatformStateSpace, 0x40000002, Width::Boolean},
      {"ColdResetAfterLock", kPlatformStateSpace, 0x40000003, Width::Boolean},
      {"DeferredResetRequest", kPlatformStateSpace, 0x40000004, Width::Boolean},
      {"EnterSetupRequested", kPlatformStateSpace, 0x40000006, Width::Boolean},
      {"WokenByLanFlag", kWakeSpace, 0x20000022, Width::Boolean},
      {"ForceConnectAll", kConnectSpace, 1, Width::Boolean},
      {"FactoryRecoveryKeyEnabled", kRecoveryKeySpace, 0x2000002B, Width::Boolean},
      {"TpmWarningFeatureText", kTpmWarningSpace, 3, Width::Pointer},
  };
  return kSettings;
}

// Compares whole names, case included, and returns null when there is no match, which
// parseMachineSetting takes as a sign to read the key as a number.
const KnownSetting* findKnownSetting(std::string_view name) {
  for (const KnownSetting& known : knownSettings()) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

MachineSetting parseMachineSetting(const std::string& key, const DescriptionNode& value) {
  MachineSetting setting;
  setting.name = key;
  if (const KnownSetting* known = findKnownSetting(key)) {
    setting.tokenSpace = known->tokenSpace;
    setting.token = known->token;
    setting.width = known->width;
    readPlainValue(setting, value);
    return setting;
  }
  // A token written as a number is not matched against the table, even if a row has it, so its
  // value must state its type. In a key of the form GUID:0x1001E the part before the colon becomes
  // tokenSpace and the rest the token; without a colon the whole key is the token. The views point
  // into key, which outlives them.
  std::string_view tokenText = key;
  if (auto colon = key.find(':'); colon != std::string::npos) {
    setting.tokenSpace = parseGuid(std::string_view(key).substr(0, colon));
    if (!setting.tokenSpace) value.fail("\"" + key + "\" is no known setting; the part before ':' is not a GUID");
    tokenText = std::string_view(key).substr(colon + 1);
  }
  auto token = parseUnsigned(tokenText, UINT32_MAX);
  if (!token) value.fail("\"" + key + "\" is neither a known setting name nor a token number");
  setting.token = *token;
  readTypedValue(setting, value);
  return setting;
}

}  // namespace qx::host
