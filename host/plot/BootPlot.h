#pragma once
// A boot drawn on virtual time, from the JSON report of `qxbds boot
// --report` (docs/timeline.md): the main sequence's phases as bars, each
// device's connections and driver starts on the device's row, each image's
// load and run on its own row, status codes as marks (errors in red), and
// each power-on after the one before it, a reset between them drawn as a
// break. The result is an SVG document a browser opens.

#include <string>

#include <nlohmann/json.hpp>

namespace qx::host {

// Throws std::invalid_argument naming the JSON path when the report is not
// of that form (no "boots" list, an event without "kind" or "time_us", ...).
// Members and event kinds it does not use are ignored.
std::string plotBoot(const nlohmann::json& report);

}  // namespace qx::host
