#pragma once
// The fields of the events of one kind in the last power-on of a timeline.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/Timeline.h"

namespace qx::test {

// In recording order; empty before the first power-on.
std::vector<nlohmann::json> lastBootEvents(const host::Timeline& timeline, std::string_view kind);

}  // namespace qx::test
