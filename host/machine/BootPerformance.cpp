/*
 * Derives boot timing from a recorded timeline and the outcome of the run. Progress status codes
 * cut the run into consecutive phases, while image and ExitBootServices events fill a boot record
 * when an OS loader was reached. The measurement is then rendered as JSON or as text. Timeline
 * times are in microseconds and record times in nanoseconds, so values are multiplied by 1000 on
 * the way in and divided again for text. Events are expected in time order.
 */
#include "host/machine/BootPerformance.h"

#include <cstdio>
#include <optional>

namespace qx::host {

namespace {

// The main sequence's progress checkpoints and the phase each one opens.
struct Checkpoint {
  uint32_t value;
  const char* opens;
};
constexpr Checkpoint kCheckpoints[] = {
    {0xF0F070B0, "architected variables"},       {0xF0F070B1, "platform initialisation"},
    {0xF0F070B2, "driver options and consoles"}, {0xF0F070B3, "security steps and hot keys"},
    {0xF0F070B4, "timeout and firmware menu"},   {0xF0F070B9, "boot loop"},
};
// Has to equal the "boot loop" row of kCheckpoints; otherwise the once-only rule in
// measureBootPerformance would not apply to that phase.
constexpr uint32_t kBootLoopCheckpoint = 0xF0F070B9;
constexpr uint32_t kProgressCode = 1;

// Yields the checkpoint value of a progress status code, or nothing for other event kinds and for
// missing or non-integer fields, so malformed events are skipped.
std::optional<uint32_t> progressValue(const TimelineEvent& event) {
  if (event.kind != "status-code") return std::nullopt;
  const nlohmann::json& fields = event.fields();
  auto type = fields.find("type");
  auto value = fields.find("value");
  if (type == fields.end() || value == fields.end()) return std::nullopt;
  if (!type->is_number_integer() || !value->is_number_integer()) return std::nullopt;
  // Only the low 16 bits decide: 0x80000001 passes as progress, 0x00000101 does not.
  if ((type->get<uint64_t>() & 0xFFFF) != kProgressCode) return std::nullopt;
  return static_cast<uint32_t>(value->get<uint64_t>());
}

// A null result means the progress code is not a phase boundary, and the caller leaves the current
// phase open.
const char* phaseOpenedBy(uint32_t value) {
  for (const Checkpoint& checkpoint : kCheckpoints) {
    if (checkpoint.value == value) return checkpoint.opens;
  }
  return nullptr;
}

// A missing field, a value of another type and a non-object all read as an empty string, so
// callers need no checks of their own.
std::string stringField(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike a default of 0, nullopt lets callers tell an absent time from a real time of zero.
std::optional<uint64_t> timeField(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  // An unsigned value above the int64_t range also reads as negative here and is refused.
  if (it == object.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return std::nullopt;
  return it->get<uint64_t>();
}

// The outcome's own time wins, even when it is 0; otherwise the last event ends the run, and an
// empty timeline ends at 0.
uint64_t endOf(const std::vector<TimelineEvent>& events, const nlohmann::json& outcome) {
  if (auto time = timeField(outcome, "time_us")) return *time;
  return events.empty() ? 0 : events.back().timeUs;
}

}  // namespace

BootPerformance measureBootPerformance(const std::vector<TimelineEvent>& events, const nlohmann::json& outcome) {
  BootPerformance performance;
  const uint64_t endUs = endOf(events, outcome);

  // The driver's own load opens the first phase; each checkpoint closes the
  // phase before it. The boot loop reports its checkpoint on every cycle:
  // only the first one opens a phase.
  performance.phases.push_back({"driver load and entry", 0, endUs});
  for (const TimelineEvent& event : events) {
    std::optional<uint32_t> value = progressValue(event);
    if (!value) continue;
    const char* opens = phaseOpenedBy(*value);
    // A repeat of the checkpoint that opened the current phase changes nothing. The test above
    // also guarantees that opens is not null when names are compared.
    if (opens == nullptr || performance.phases.back().name == opens) continue;
    if (*value == kBootLoopCheckpoint) {
      bool inLoop = false;
      // Searches all phases, not just the last, since another checkpoint may have opened one after
      // the loop began.
      for (const BootPhase& phase : performance.phases) inLoop |= phase.name == opens;
      if (inLoop) continue;
    }
    // Neighbouring phases share a boundary, and the new one provisionally runs to the end. With
    // checkpoints at 1200 and 5000 and an end of 9000, the phases are 0-1200, 1200-5000 and
    // 5000-9000.
    performance.phases.back().endUs = event.timeUs;
    performance.phases.push_back({opens, event.timeUs, endUs});
  }

  // The OS loader is the image the outcome names; its last load and start
  // before the hand-off are the ones that count.
  if (stringField(outcome, "kind") == "os-loader") {
    const std::string loaderPath = stringField(outcome, "device_path");
    for (const TimelineEvent& event : events) {
      const bool loader = stringField(event.fields(), "device_path") == loaderPath;
      // Each match overwrites the previous one: loads at 3000 and 8000 us leave 8000000 ns.
      if (event.kind == "image-load" && loader) performance.record.osLoaderLoadImageStartNs = event.timeUs * 1000;
      if (event.kind == "image-start" && loader) {
        // Prefers the start time carried in the event and falls back to the event's own time.
        performance.record.osLoaderStartImageStartNs =
            timeField(event.fields(), "started_us").value_or(event.timeUs) * 1000;
      }
      if (event.kind == "exit-boot-services") {
        // ExitBootServices costs no virtual time here: entry and exit coincide.
        performance.record.exitBootServicesEntryNs = event.timeUs * 1000;
        performance.record.exitBootServicesExitNs = event.timeUs * 1000;
      }
    }
  }
  return performance;
}

nlohmann::json toJson(const BootPerformance& performance) {
  const BasicBootPerformance& record = performance.record;
  // An explicit array keeps an empty phase list as [] instead of null.
  nlohmann::json phases = nlohmann::json::array();
  for (const BootPhase& phase : performance.phases) {
    phases.push_back({{"name", phase.name}, {"start_us", phase.startUs}, {"end_us", phase.endUs}});
  }
  return {{"fpdt",
           {{"reset_end_ns", record.resetEndNs},
            {"os_loader_load_image_start_ns", record.osLoaderLoadImageStartNs},
            {"os_loader_start_image_start_ns", record.osLoaderStartImageStartNs},
            {"exit_boot_services_entry_ns", record.exitBootServicesEntryNs},
            {"exit_boot_services_exit_ns", record.exitBootServicesExitNs}}},
          {"phases", std::move(phases)}};
}

std::string toText(const BootPerformance& performance) {
  std::string text;
  for (const BootPhase& phase : performance.phases) {
    // snprintf cuts an overlong line to fit and still terminates it. The phase names set here have
    // at most 27 characters, so they stay within the 30-wide column.
    char line[160];
    std::snprintf(line, sizeof line, "  %-30s %14s  (from %s)\n", phase.name.c_str(),
                  Timeline::formatMs(phase.endUs - phase.startUs).c_str(), Timeline::formatMs(phase.startUs).c_str());
    text += line;
  }
  const BasicBootPerformance& record = performance.record;
  // Zero stands for "not recorded". One non-zero time is enough to print the line, and the other
  // then shows as zero.
  if (record.osLoaderLoadImageStartNs != 0 || record.osLoaderStartImageStartNs != 0) {
    text += "  boot record: OS loader load " + Timeline::formatMs(record.osLoaderLoadImageStartNs / 1000) + ", start " +
            Timeline::formatMs(record.osLoaderStartImageStartNs / 1000);
    if (record.exitBootServicesEntryNs != 0) {
      text += ", ExitBootServices " + Timeline::formatMs(record.exitBootServicesEntryNs / 1000);
    }
    text += "\n";
  }
  return text;
}

}  // namespace qx::host
