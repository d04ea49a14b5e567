/*
 * Translates the "console" object of a machine description into console settings, adds the key
 * script and hands the result to the firmware's console. Members that are absent take defaults,
 * while those of the wrong kind throw with their JSON path in the message. The description is read
 * in full before the console is touched.
 */
#include "host/console/ConsoleInstaller.h"

#include <cstdint>
#include <stdexcept>

#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"

namespace qx::host {

namespace {

// An absent key gives an empty vector, which Console::install takes as no device path. A parse
// error is thrown again with the JSON path in front, because the text parser cannot know which
// setting it was given.
std::vector<uint8_t> devicePathSetting(const nlohmann::json& console, const char* key) {
  if (!console.contains(key)) return {};
  const nlohmann::json& value = console[key];
  if (!value.is_string()) throw std::invalid_argument(std::string("$.console.") + key + ": not a device path text");
  try {
    return devicePathFromText(value.get<std::string>());
  } catch (const std::invalid_argument& error) {
    throw std::invalid_argument(std::string("$.console.") + key + ": " + error.what());
  }
}

bool flagSetting(const nlohmann::json& console, const char* key, bool fallback) {
  if (!console.contains(key)) return fallback;
  if (!console[key].is_boolean()) throw std::invalid_argument(std::string("$.console.") + key + ": not true or false");
  return console[key].get<bool>();
}

}  // namespace

Console::Settings consoleSettingsFromDescription(const nlohmann::json& json) {
  // Static because the reference below may bind to it, which also spares a copy of the
  // description's object.
  static const nlohmann::json kNone = nlohmann::json::object();
  // A description that is not an object at all counts as one without a console.
  if (json.is_object() && json.contains("console") && !json["console"].is_object()) {
    throw DescriptionError("$.console", "expected an object");
  }
  const nlohmann::json& console = json.is_object() && json.contains("console") ? json["console"] : kNone;
  Console::Settings settings;
  settings.inputDevicePath = devicePathSetting(console, "input_device_path");
  settings.outputDevicePath = devicePathSetting(console, "output_device_path");
  if (console.contains("mode")) {
    const nlohmann::json& mode = console["mode"];
    // The range is checked in 64 bits before narrowing: 4294967295 passes, 4294967296 does not. An
    // unsigned value too large for int64_t turns negative and is caught by the same test.
    if (!mode.is_number_integer() || mode.get<int64_t>() < 0 || mode.get<int64_t>() > UINT32_MAX) {
      throw std::invalid_argument("$.console.mode: not a mode number");
    }
    settings.mode = mode.get<uint32_t>();
  }
  settings.reportsShiftState = flagSetting(console, "reports_shift_state", true);
  settings.keyNotifications = flagSetting(console, "key_notifications", true);
  if (console.contains("graphics_modes")) {
    const nlohmann::json& modes = console["graphics_modes"];
    if (!modes.is_array()) throw std::invalid_argument("$.console.graphics_modes: a list of modes such as \"800x600\"");
    // The order of the list is kept, since the first entry becomes graphics mode 0. The index goes
    // into the message so that a bad entry can be found.
    for (size_t index = 0; index < modes.size(); ++index) {
      DisplayResolution resolution;
      if (!modes[index].is_string() || !parseDisplayResolution(modes[index].get<std::string>(), resolution)) {
        throw std::invalid_argument("$.console.graphics_modes[" + std::to_string(index) +
                                    "]: not a mode \"WIDTHxHEIGHT\"");
      }
      settings.graphicsModes.push_back(resolution);
    }
  }
  return settings;
}

// The key names are passed on unchecked; a bad one only surfaces when the console is installed.
Console::Settings consoleSettings(const Machine& machine) {
  Console::Settings settings = consoleSettingsFromDescription(machine.json());
  settings.keys = machine.keyScript();
  return settings;
}

void installConsoles(Firmware& firmware, Machine& machine) { firmware.console().install(consoleSettings(machine)); }

}  // namespace qx::host
