/*
 * Turns one connect or disconnect into timeline data: JSON members, a line of text and a digest,
 * each built from the same path, status and optional recursive flag.
 */
#include "host/core/ConnectionEvent.h"

#include "host/common/EfiStatusText.h"

namespace qx::host {

nlohmann::json ConnectionEvent::fields() const {
  nlohmann::json fields(nlohmann::json::value_t::object);
  auto& members = fields.get_ref<nlohmann::json::object_t&>();
  members.emplace("device_path", controller_.text());
  if (recursive_) members.emplace("recursive", *recursive_);
  members.emplace("status", statusName(status_));
  return fields;
}

std::string ConnectionEvent::summary() const {
  std::string summary = controller_.text();
  if (summary.empty()) summary = "<no device path>";
  summary += recursive_ && *recursive_ ? " (recursive) " : " ";
  summary += statusName(status_);
  return summary;
}

uint64_t ConnectionEvent::digest() const {
  uint64_t digest = status_;
  controller_.mixInto(digest);
  // Absent, false and true mix in as 0, 1 and 2, so a disconnect and a non-recursive connect feed
  // different values.
  mixDigest(digest, recursive_ ? 1 + *recursive_ : 0);
  return digest;
}

}  // namespace qx::host
