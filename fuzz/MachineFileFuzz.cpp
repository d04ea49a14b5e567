// Whole machine descriptions, beyond their top level: the device tree, the
// consoles, dialogs, SMM, platform policy and the other service sections,
// read as a Machine reads them before it writes anything, with the files a
// description names ("disk.img", "folder/") present in a scratch folder.
// Any bytes end in a machine or a clear refusal (DescriptionError,
// std::invalid_argument naming the JSON path, or the store's runtime_error
// for initial variables that do not fit), never a crash. Inputs reach
// well past libFuzzer's default 4 KiB (scripts/fuzz-max-len.txt).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path path = [] {
    const fs::path made = fs::temp_directory_path() / ("qxbds-fuzz-machine-" + std::to_string(::getpid()));
    fs::create_directories(made / "folder" / "EFI" / "BOOT");
    std::ofstream(made / "disk.img", std::ios::binary) << std::string(64 * 1024, '\0');
    std::ofstream(made / "folder" / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary) << "MZ";
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  try {
    qx::host::Machine machine(qx::host::parseMachineDescription(json, scratch()));
  } catch (const qx::host::DescriptionError&) {
  } catch (const std::invalid_argument&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
