#pragma once
// How the platform's security services show on the timeline: like the other
// platform services, every call is a "platform-service" event
// {service, call, result} with what the call was given added.

#include <string>

#include <nlohmann/json.hpp>

namespace qx::host {

class Firmware;

namespace security {

// Records one call; the summary reads "service call: result".
void recordServiceCall(Firmware& firmware, const std::string& service, const std::string& call,
                       const std::string& result, nlohmann::json fields = {});

}  // namespace security
}  // namespace qx::host
