/*
 * Keeps the events and outcome of each power-on and renders them as JSON or text. Events and
 * outcomes go to the newest power-on, which is created on demand, and are stamped from a borrowed
 * clock that the caller must detach before destroying it. Each new event is stored first and then
 * shown to the observer, which may throw through record().
 */
#include "host/machine/Timeline.h"

#include "host/machine/BootPerformance.h"

#include <cstdio>

#include "host/core/VirtualClock.h"
#include "host/machine/Outcome.h"

namespace qx::host {

void Timeline::beginBoot() {
  // Room for what a boot of the built-in machine records, or for as much as
  // the power-on before recorded, so that the list seldom moves its events.
  constexpr size_t kUsualEventCount = 256;
  const size_t expected = boots_.empty() ? kUsualEventCount : boots_.back().events.size();
  boots_.emplace_back().events.reserve(expected);
}

Timeline::Boot& Timeline::currentBoot() {
  if (boots_.empty()) beginBoot();
  return boots_.back();
}

void Timeline::setClock(const VirtualClock* clock) { clock_ = clock; }

// Without a clock the time is 0, so events recorded between power-ons are still accepted.
uint64_t Timeline::nowUs() const { return clock_ ? clock_->nowUs() : 0; }

void Timeline::setObserver(Observer observer) { observer_ = std::move(observer); }

void Timeline::record(std::string_view kind, nlohmann::json fields, std::string summary) {
  auto& events = currentBoot().events;
  events.emplace_back(std::string(kind), nowUs(), std::move(fields), std::move(summary));
  observe(events.back());
}

void Timeline::record(std::string_view kind, std::shared_ptr<const EventDetail> detail) {
  auto& events = currentBoot().events;
  events.emplace_back(std::string(kind), nowUs(), std::move(detail));
  observe(events.back());
}

void Timeline::observe(const TimelineEvent& event) {
  // The observer may end the boot by throwing; the event is on record first.
  if (observer_) observer_(event);
}

void Timeline::setOutcome(nlohmann::json outcome) { currentBoot().outcome = std::move(outcome); }

// An unknown index gets a shared empty list, so the returned reference is valid either way.
const std::vector<TimelineEvent>& Timeline::events(size_t boot) const {
  static const std::vector<TimelineEvent> kNone;
  return boot < boots_.size() ? boots_[boot].events : kNone;
}

const nlohmann::json& Timeline::outcome(size_t boot) const {
  static const nlohmann::json kNone;
  return boot < boots_.size() ? boots_[boot].outcome : kNone;
}

// With no power-on yet, index 0 is out of range and yields the shared null value.
const nlohmann::json& Timeline::finalOutcome() const { return boots_.empty() ? outcome(0) : boots_.back().outcome; }

std::string Timeline::formatMs(uint64_t timeUs) {
  char text[48];
  // The remainder is padded to three digits: 5 us gives "0.005 ms", not "0.5 ms".
  std::snprintf(text, sizeof text, "%llu.%03llu ms", static_cast<unsigned long long>(timeUs / 1000),
                static_cast<unsigned long long>(timeUs % 1000));
  return text;
}

nlohmann::json Timeline::toJson() const {
  nlohmann::json boots = nlohmann::json::array();
  for (const Boot& boot : boots_) {
    nlohmann::json events = nlohmann::json::array();
    for (const TimelineEvent& event : boot.events) {
      // Works on a copy, so the keys added below do not end up in the event's own fields. Reading
      // them here also builds the fields of events that were recorded with a detail only.
      nlohmann::json entry = event.fields();
      entry["kind"] = event.kind;
      entry["time_us"] = event.timeUs;
      entry["summary"] = event.summary();
      events.push_back(std::move(entry));
    }
    boots.push_back({{"events", std::move(events)},
                     {"outcome", boot.outcome.is_null() ? nlohmann::json::object() : boot.outcome},
                     {"performance", qx::host::toJson(measureBootPerformance(boot.events, boot.outcome))}});
  }
  return {{"boots", std::move(boots)}};
}

std::string Timeline::toText() const {
  std::string text;
  for (size_t index = 0; index < boots_.size(); ++index) {
    text += "power-on " + std::to_string(index + 1) + "\n";
    for (const TimelineEvent& event : boots_[index].events) {
      char prefix[96];
      // Time is right-aligned and kind left-aligned to form columns. The summary is appended
      // separately, so the buffer's size never cuts it short.
      std::snprintf(prefix, sizeof prefix, "%14s  %-15s ", formatMs(event.timeUs).c_str(), event.kind.c_str());
      text += prefix;
      text += event.summary();
      text += '\n';
    }
    text += "outcome: " + outcome::describe(boots_[index].outcome) + "\n";
  }
  return text;
}

}  // namespace qx::host
