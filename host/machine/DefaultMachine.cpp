#include "host/machine/DefaultMachine.h"

// The JSON file is the one place the default machine is written; the
// assembler embeds it whole. Clang records this probe as a dependency, so
// editing the file rebuilds this unit; a test compares the two for GCC builds.
#if __has_include("host/machine/default-machine.json")
#endif

asm(".pushsection .rodata.qx_default_machine, \"a\"\n"
    ".hidden qxDefaultMachineJson\n"
    ".globl qxDefaultMachineJson\n"
    "qxDefaultMachineJson:\n"
    ".incbin \"" QXBDS_SOURCE_DIR "/host/machine/default-machine.json\"\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" const char qxDefaultMachineJson[];

namespace qx::host {

std::string_view defaultMachineText() { return qxDefaultMachineJson; }

MachineDescription defaultMachine() {
  return parseMachineDescription(nlohmann::json::parse(defaultMachineText()), ".");
}

}  // namespace qx::host
