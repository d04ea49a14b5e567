#include "host/security/ServiceCall.h"

#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"

namespace qx::host::security {

void recordServiceCall(Firmware& firmware, const std::string& service, int member, nlohmann::json fields,
                       const std::string& detail) {
  nlohmann::json event = {{"service", service}, {"member", member}};
  if (fields.is_object()) event.update(fields);
  firmware.timeline().record("service-call", std::move(event),
                             service + " member " + std::to_string(member) + (detail.empty() ? "" : ": " + detail));
}

}  // namespace qx::host::security
