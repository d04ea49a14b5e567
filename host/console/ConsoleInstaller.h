// The text console (ConOut screen buffer, ConIn key script) of the machine.
#pragma once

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

// Called once per power-on, before the driver is loaded.
void installConsoles(Firmware& firmware, Machine& machine);

}  // namespace qx::host
