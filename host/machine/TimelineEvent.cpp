/*
 * Holds one recorded event whose fields and summary are either given at once or made from a detail
 * object on first reading and then cached, which spares the work for events nobody reads.
 */
#include "host/machine/TimelineEvent.h"

namespace qx::host {
namespace {

nlohmann::json asObject(nlohmann::json fields) {
  if (fields.is_object()) return fields;
  nlohmann::json object = nlohmann::json::object();
  // The text "abc" becomes {"value": "abc"}, while null becomes an empty object.
  if (!fields.is_null()) object["value"] = std::move(fields);
  return object;
}

}  // namespace

TimelineEvent::TimelineEvent(std::string kind, uint64_t timeUs, nlohmann::json fields, std::string summary)
    : kind(std::move(kind)),
      timeUs(timeUs),
      fields_(asObject(std::move(fields))),
      summary_(std::move(summary)),
      summaryMade_(true) {}

TimelineEvent::TimelineEvent(std::string kind, uint64_t timeUs, std::shared_ptr<const EventDetail> detail)
    : kind(std::move(kind)), timeUs(timeUs), detail_(std::move(detail)) {}

const nlohmann::json& TimelineEvent::fields() const {
  // Null means not made yet; asObject() never returns null, so this runs once.
  if (fields_.is_null()) {
    fields_ = asObject(detail_ ? detail_->fields() : nlohmann::json());
  }
  return fields_;
}

const std::string& TimelineEvent::summary() const {
  // Needs its own flag, because an empty summary is a valid result.
  if (!summaryMade_) {
    if (detail_) summary_ = detail_->summary();
    summaryMade_ = true;
  }
  return summary_;
}

}  // namespace qx::host
