#pragma once
// The machine that boots when no description is given, compiled in from
// host/machine/default-machine.json.

#include <string_view>

#include "host/machine/MachineDescription.h"

namespace qx::host {

// The description exactly as written in default-machine.json.
std::string_view defaultMachineText();

// The default machine read and checked; it has no relative folders, so the
// base directory is the working directory.
MachineDescription defaultMachine();

}  // namespace qx::host
