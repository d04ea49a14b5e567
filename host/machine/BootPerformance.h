#pragma once
// Where a power-on's virtual time went, read off its timeline: the firmware
// basic boot performance record a firmware publishes in the ACPI FPDT, and the
// time of each phase of the BDS main sequence between its progress checkpoints.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/Timeline.h"

namespace qx::host {

// The FPDT firmware basic boot performance record (type 2), in nanoseconds of
// virtual time since power-on. A field the boot never reached is 0, as the
// record leaves a value it could not take.
struct BasicBootPerformance {
  uint64_t resetEndNs = 0;
  uint64_t osLoaderLoadImageStartNs = 0;
  uint64_t osLoaderStartImageStartNs = 0;
  uint64_t exitBootServicesEntryNs = 0;
  uint64_t exitBootServicesExitNs = 0;
};

struct BootPhase {
  std::string name;  // "platform initialisation", "boot loop", ...
  uint64_t startUs = 0;
  uint64_t endUs = 0;
};

struct BootPerformance {
  BasicBootPerformance record;
  std::vector<BootPhase> phases;  // in order; only the phases the boot reached
};

// Reads the record and the phases off one power-on's events and outcome.
BootPerformance measureBootPerformance(const std::vector<TimelineEvent>& events, const nlohmann::json& outcome);

// {"fpdt": {"reset_end_ns": ..., ...}, "phases": [{"name", "start_us", "end_us"}]}
nlohmann::json toJson(const BootPerformance& performance);
// A few readable lines, each starting with two spaces.
std::string toText(const BootPerformance& performance);

}  // namespace qx::host
