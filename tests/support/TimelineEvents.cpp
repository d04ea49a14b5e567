/*
 * Picks the events of one kind, in order, out of a timeline's last power-on or out of one power-on
 * of a JSON report.
 */
#include "tests/support/TimelineEvents.h"

namespace qx::test {

std::vector<nlohmann::json> lastBootEvents(const host::Timeline& timeline, std::string_view kind) {
  std::vector<nlohmann::json> found;
  // Before the first power-on there is no last index to ask for.
  if (timeline.bootCount() == 0) return found;
  for (const host::TimelineEvent& event : timeline.events(timeline.bootCount() - 1)) {
    if (event.kind == kind) found.push_back(event.fields());
  }
  return found;
}

std::vector<nlohmann::json> reportEvents(const nlohmann::json& report, std::string_view kind, size_t boot) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& event : report["boots"][boot]["events"]) {
    if (event["kind"] == kind) found.push_back(event);
  }
  return found;
}

}  // namespace qx::test
