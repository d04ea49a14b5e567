#pragma once
// How the platform's security services show on the timeline: every member
// call is a "service-call" event naming the service and the member.

#include <string>

#include <nlohmann/json.hpp>

namespace qx::host {

class Firmware;

namespace security {

// Records {"service", "member", ...fields} with a summary "service member N ...".
void recordServiceCall(Firmware& firmware, const std::string& service, int member, nlohmann::json fields = {},
                       const std::string& detail = "");

}  // namespace security
}  // namespace qx::host
