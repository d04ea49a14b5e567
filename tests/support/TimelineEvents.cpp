#include "tests/support/TimelineEvents.h"

namespace qx::test {

std::vector<nlohmann::json> lastBootEvents(const host::Timeline& timeline, std::string_view kind) {
  std::vector<nlohmann::json> found;
  if (timeline.bootCount() == 0) return found;
  for (const host::TimelineEvent& event : timeline.events(timeline.bootCount() - 1)) {
    if (event.kind == kind) found.push_back(event.fields);
  }
  return found;
}

}  // namespace qx::test
