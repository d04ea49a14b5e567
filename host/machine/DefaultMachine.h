#pragma once
// The machine that boots when no description is given, compiled in from
// host/machine/default-machine.json. Its disk image is made at build time in
// the build folder's default-machine/ (scripts/make-default-disk.sh).

#include <filesystem>
#include <string>
#include <string_view>

#include "host/machine/MachineDescription.h"

namespace qx::host {

// The description exactly as written in default-machine.json.
std::string_view defaultMachineText();

// Where the default machine's disk images are: the description's folder.
std::filesystem::path defaultMachineDirectory();

// The default machine read and checked, its images found in
// defaultMachineDirectory().
MachineDescription defaultMachine();

// The description with the disk images of its device tree at absolute
// paths, so that a copy boots from any folder.
std::string defaultMachineTextForCopying();

}  // namespace qx::host
