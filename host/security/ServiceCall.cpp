/*
 * Builds one timeline event for a platform-service call and adds the caller's fields to it.
 */
#include "host/security/ServiceCall.h"

#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"

namespace qx::host::security {

void recordServiceCall(Firmware& firmware, const std::string& service, const std::string& call,
                       const std::string& result, nlohmann::json fields) {
  nlohmann::json event = {{"service", service}, {"call", call}, {"result", result}};
  // The default for fields is null, on which update() would throw; a field with the same key
  // replaces the basic one.
  if (fields.is_object()) event.update(fields);
  firmware.timeline().record("platform-service", std::move(event), service + " " + call + ": " + result);
}

}  // namespace qx::host::security
