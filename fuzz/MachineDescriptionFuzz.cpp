// Machine descriptions are files users hand to qxbds: any bytes must end in a
// description or a DescriptionError, never in a crash.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "host/machine/DescriptionNode.h"
#include "host/machine/MachineDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  try {
    qx::host::parseMachineDescription(json, "/nonexistent-fuzz-base");
  } catch (const qx::host::DescriptionError&) {
  }
  return 0;
}
