#pragma once
// The run's record of everything observable: one list of events per power-on,
// each stamped with the virtual time of that power-on, and the way it ended.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/machine/TimelineEvent.h"

namespace qx::host {

class VirtualClock;

class Timeline {
 public:
  // Called after every recorded event; the runner's guards watch the boot
  // through it and may end the boot by throwing from it.
  using Observer = std::function<void(const TimelineEvent&)>;

  // Starts the event list of a new power-on. Recording before the first call
  // starts one implicitly.
  void beginBoot();

  // Appends an event to the current power-on, stamped with the clock's time
  // (0 while no clock is set). Fields that are not an object are kept under
  // "value"; "kind", "time_us" and "summary" in fields are overwritten.
  void record(std::string_view kind, nlohmann::json fields, std::string summary);
  // The same for an event whose fields and summary are made from its detail
  // when they are read.
  void record(std::string_view kind, std::shared_ptr<const EventDetail> detail);

  // The clock of the running power-on; nullptr when it has ended.
  void setClock(const VirtualClock* clock);
  uint64_t nowUs() const;

  // How the current power-on ended: {"kind": ..., ...} (docs/timeline.md).
  void setOutcome(nlohmann::json outcome);

  void setObserver(Observer observer);

  size_t bootCount() const { return boots_.size(); }
  // The events of power-on `boot` (0-based); empty for an unknown index.
  const std::vector<TimelineEvent>& events(size_t boot) const;
  // The outcome of power-on `boot`; null when unknown or not yet set.
  const nlohmann::json& outcome(size_t boot) const;
  // The outcome of the last power-on: the outcome of the whole run.
  const nlohmann::json& finalOutcome() const;

  // {"boots": [{"events": [...], "outcome": {...}}]}
  nlohmann::json toJson() const;
  // One line per event ("  12.345 ms  kind  summary"), a header per power-on
  // and its outcome.
  std::string toText() const;

  // "12.345 ms" for 12345 us.
  static std::string formatMs(uint64_t timeUs);

 private:
  struct Boot {
    std::vector<TimelineEvent> events;
    nlohmann::json outcome;
  };
  Boot& currentBoot();
  void observe(const TimelineEvent& event);

  std::vector<Boot> boots_;
  const VirtualClock* clock_ = nullptr;
  Observer observer_;
};

}  // namespace qx::host
