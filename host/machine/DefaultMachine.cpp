#include "host/machine/DefaultMachine.h"

#include <cstdint>
#include <span>

#include "host/common/MessagePack.h"
#include "host/devices/DeviceNode.h"

// The JSON file is the one place the default machine is written; the
// assembler embeds it whole. Clang records this probe as a dependency, so
// editing the file rebuilds this unit; a test compares the two for GCC builds.
#if __has_include("host/machine/default-machine.json")
#endif

asm(".pushsection .rodata.qx_default_machine, \"a\"\n"
    ".hidden qxDefaultMachineJson\n"
    ".globl qxDefaultMachineJson\n"
    "qxDefaultMachineJson:\n"
    ".incbin \"" QXBDS_SOURCE_DIR
    "/host/machine/default-machine.json\"\n"
    ".byte 0\n"
    ".popsection\n");

// The same document in MessagePack (made at build time by qxbds-msgpack),
// which a process reads in a third of the instructions the text takes.
asm(".pushsection .rodata.qx_default_machine_pack, \"a\"\n"
    ".hidden qxDefaultMachinePack\n"
    ".globl qxDefaultMachinePack\n"
    "qxDefaultMachinePack:\n"
    ".incbin \"" QXBDS_DEFAULT_MACHINE_PACK
    "\"\n"
    ".hidden qxDefaultMachinePackEnd\n"
    ".globl qxDefaultMachinePackEnd\n"
    "qxDefaultMachinePackEnd:\n"
    ".popsection\n");

extern "C" const char qxDefaultMachineJson[];
extern "C" const uint8_t qxDefaultMachinePack[];
extern "C" const uint8_t qxDefaultMachinePackEnd[];

namespace qx::host {
namespace {

// Drives and sticks of the device tree name their image file in "image"
// (elsewhere "image" names an entry of the "images" section), firmware
// volume files theirs in "raw_file".
void makeImagePathsAbsolute(nlohmann::ordered_json& devices, const std::filesystem::path& directory) {
  if (!devices.is_array()) return;
  for (nlohmann::ordered_json& device : devices) {
    if (!device.is_object()) continue;
    const auto type = device.find("type");
    const auto image = device.find("image");
    if (type != device.end() && type->is_string() && isModelledDeviceType(type->get<std::string>()) &&
        image != device.end() && image->is_string()) {
      *image = (directory / image->get<std::string>()).string();
    }
    // Files of a firmware volume name their host file in "raw_file".
    if (auto files = device.find("files"); files != device.end() && files->is_array()) {
      for (nlohmann::ordered_json& file : *files) {
        const auto raw = file.is_object() ? file.find("raw_file") : file.end();
        if (file.is_object() && raw != file.end() && raw->is_string())
          *raw = (directory / raw->get<std::string>()).string();
      }
    }
    if (auto children = device.find("children"); children != device.end()) makeImagePathsAbsolute(*children, directory);
  }
}

}  // namespace

std::string_view defaultMachineText() { return qxDefaultMachineJson; }

std::filesystem::path defaultMachineDirectory() { return QXBDS_DEFAULT_MACHINE_DIR; }

MachineDescription defaultMachine() {
  return parseMachineDescription(
      jsonFromMessagePack(std::span(qxDefaultMachinePack, qxDefaultMachinePackEnd)), defaultMachineDirectory());
}

std::string defaultMachineTextForCopying() {
  // Ordered, so the copy reads in the order the file was written.
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(defaultMachineText());
  if (auto devices = json.find("devices"); devices != json.end()) {
    makeImagePathsAbsolute(*devices, defaultMachineDirectory());
  }
  return json.dump(2) + "\n";
}

}  // namespace qx::host
