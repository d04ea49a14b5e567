#pragma once
// One event of the timeline. Most kinds are recorded with their fields as
// JSON and their summary line. A kind recorded on a hot path (a connect-all
// makes a hundred connects) keeps what its recorder saw as an EventDetail
// instead: its fields and summary are made from it when someone reads them,
// once, and come out the same as if they had been recorded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qx::host {

class EventDetail {
 public:
  virtual ~EventDetail() = default;
  // The event's fields: an object, without "kind", "time_us" or "summary".
  virtual nlohmann::json fields() const = 0;
  virtual std::string summary() const = 0;
  // A digest of every field but those of a time ("..._us"): two details of
  // one type with the same fields have the same digest.
  virtual uint64_t digest() const = 0;
};

class TimelineEvent {
 public:
  // Fields that are not an object are kept under "value"; null is no field.
  TimelineEvent(std::string kind, uint64_t timeUs, nlohmann::json fields, std::string summary);
  TimelineEvent(std::string kind, uint64_t timeUs, std::shared_ptr<const EventDetail> detail);

  std::string kind;     // "status-code", "variable-write", ... (docs/timeline.md)
  uint64_t timeUs = 0;  // virtual time since this power-on

  // Always an object.
  const nlohmann::json& fields() const;
  // One readable line.
  const std::string& summary() const;

  // The detail the event was recorded with; nullptr for one recorded with its fields.
  const EventDetail* detail() const { return detail_.get(); }
  template <typename Detail>
  const Detail* detailAs() const {
    return dynamic_cast<const Detail*>(detail_.get());
  }

 private:
  std::shared_ptr<const EventDetail> detail_;
  // Made from the detail on first use.
  mutable nlohmann::json fields_;
  mutable std::string summary_;
  mutable bool summaryMade_ = false;
};

// Mixes a value into a digest (the boost hash_combine step, on 64 bits).
inline void mixDigest(uint64_t& digest, uint64_t value) {
  digest ^= value + 0x9E3779B97F4A7C15 + (digest << 6) + (digest >> 2);
}
// Mixes the hash of some bytes (a GUID, a device path) into a digest.
inline void mixDigestBytes(uint64_t& digest, const void* bytes, size_t size) {
  mixDigest(digest, std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size)));
}

}  // namespace qx::host
