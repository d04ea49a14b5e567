#pragma once
// The fields of the events of one kind in the last power-on of a timeline.

#include <cstddef>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/Timeline.h"

namespace qx::test {

// In recording order; empty before the first power-on.
std::vector<nlohmann::json> lastBootEvents(const host::Timeline& timeline, std::string_view kind);

// The events of one kind in power-on `boot` (0-based) of a report as
// Timeline::toJson writes it, in recording order.
std::vector<nlohmann::json> reportEvents(const nlohmann::json& report, std::string_view kind, size_t boot = 0);

}  // namespace qx::test
