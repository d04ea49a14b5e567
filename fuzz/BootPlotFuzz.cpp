// qxbds plot reads a report file, which may come from anywhere. Whatever
// JSON it is given, the plot is drawn or refused with a reason; a drawn plot
// is one closed SVG document.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "host/plot/BootPlot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json report = nlohmann::json::parse(data, data + size, nullptr, false);
  if (report.is_discarded()) return 0;
  try {
    const std::string svg = qx::host::plotBoot(report);
    qx::fuzz::check(svg.rfind("<?xml", 0) == 0 && svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0);
  } catch (const std::invalid_argument& error) {
    qx::fuzz::check(std::string(error.what()).rfind("$", 0) == 0);
  }
  return 0;
}
