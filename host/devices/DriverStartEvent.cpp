/*
 * Renders one driver start, or one refusal when a reason is present, as JSON fields, as a summary
 * line and as a digest. All three read the same stored values and change nothing.
 */
#include "host/devices/DriverStartEvent.h"

#include <functional>

#include "host/common/EfiStatusText.h"

namespace qx::host {

nlohmann::json DriverStartEvent::fields() const {
  nlohmann::json fields(nlohmann::json::value_t::object);
  auto& members = fields.get_ref<nlohmann::json::object_t&>();
  members.emplace("device_path", controller_.text());
  members.emplace("driver", driver_);
  if (reason_) members.emplace("reason", *reason_);
  members.emplace("status", statusName(status_));
  return fields;
}

std::string DriverStartEvent::summary() const {
  std::string summary;
  // The refusal wording leaves the status out; fields() still carries it.
  if (reason_) {
    summary = controller_.text();
    summary += " refused by the ";
    summary += driver_;
    summary += ": ";
    summary += *reason_;
  } else {
    summary = driver_;
    summary += " on ";
    summary += controller_.text();
    summary += ": ";
    summary += statusName(status_);
  }
  return summary;
}

uint64_t DriverStartEvent::digest() const {
  uint64_t digest = status_;
  mixDigest(digest, std::hash<std::string>{}(driver_));
  controller_.mixInto(digest);
  // An absent reason mixes in 0, so both forms of the event go through the same number of steps.
  mixDigest(digest, reason_ ? std::hash<std::string>{}(*reason_) : 0);
  return digest;
}

}  // namespace qx::host
