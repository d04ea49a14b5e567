// The text console (ConOut screen buffer, ConIn key script) of the machine.
#pragma once

#include <nlohmann/json.hpp>

#include "host/console/Console.h"

namespace qx::host {

class Firmware;
class Machine;

// What the machine description and the command line say of the console:
// the key script (Machine::keyScript()) and, tolerant of absence, the
// description's "console" object {"input_device_path", "output_device_path",
// "mode"} (docs/console.md). Throws std::invalid_argument naming the JSON
// path of a setting that cannot be read.
Console::Settings consoleSettings(const Machine& machine);
// The same from the description alone, without the key script: throws
// DescriptionError for a "console" that is no object, std::invalid_argument
// for a member of the wrong kind.
Console::Settings consoleSettingsFromDescription(const nlohmann::json& description);

// Called once per power-on, before the driver is loaded.
void installConsoles(Firmware& firmware, Machine& machine);

}  // namespace qx::host
