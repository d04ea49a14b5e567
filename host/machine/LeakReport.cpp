/*
 * Turns the pool's list of outstanding blocks into a single timeline event, adding up the sizes in
 * the same pass that builds one JSON entry per block.
 */
#include "host/machine/LeakReport.h"

#include <string>

#include <nlohmann/json.hpp>

#include "host/core/Firmware.h"
#include "host/core/Pool.h"
#include "host/machine/Timeline.h"

namespace qx::host {

void recordLeakReport(Firmware& firmware) {
  const std::vector<Pool::Block> outstanding = firmware.pool().outstanding();
  // Built member by member: the initializer-list form builds and checks a
  // pair array for every member first.
  nlohmann::json::array_t blocks;
  blocks.reserve(outstanding.size());
  size_t bytes = 0;
  for (const Pool::Block& block : outstanding) {
    nlohmann::json::object_t entry;
    entry.emplace("size", block.size);
    entry.emplace("type", static_cast<uint64_t>(block.type));
    entry.emplace("sequence", block.sequence);
    entry.emplace("pages", block.pages);
    blocks.emplace_back(std::move(entry));
    bytes += block.size;
  }
  // Has to come before the move below, which takes the contents of blocks and with them the count.
  // With nothing outstanding the event is still recorded, with an empty list and a summary of 0
  // buffers.
  std::string summary =
      std::to_string(blocks.size()) + " buffers (" + std::to_string(bytes) + " bytes) still allocated at hand-off";
  nlohmann::json::object_t fields;
  fields.emplace("blocks", std::move(blocks));
  fields.emplace("bytes", bytes);
  firmware.timeline().record("leak-report", std::move(fields), std::move(summary));
}

}  // namespace qx::host
