/*
 * Builds the JSON objects that say how a power-on ended, and reads them back into an exit status
 * or a line of text. The builders set the fields the readers look up, with "kind" deciding which
 * of the others matter. Readers accept any JSON value, null included, because an outcome may never
 * have been set.
 */
#include "host/machine/Outcome.h"

#include "host/machine/Timeline.h"

namespace qx::host::outcome {

nlohmann::json osLoader(std::string option, std::string devicePath, uint64_t timeUs) {
  return {
      {"kind", kOsLoader}, {"option", std::move(option)}, {"device_path", std::move(devicePath)}, {"time_us", timeUs}};
}

nlohmann::json ended(std::string_view kind, std::string detail, uint64_t timeUs) {
  return {{"kind", kind}, {"detail", std::move(detail)}, {"time_us", timeUs}};
}

nlohmann::json reset(std::string resetType, uint64_t timeUs) {
  return {{"kind", kReset}, {"reset_type", std::move(resetType)}, {"time_us", timeUs}};
}

namespace {

// A missing or non-string field reads as empty, so callers need no checks of their own.
std::string stringField(const nlohmann::json& outcome, const char* name) {
  if (!outcome.is_object()) return {};
  auto it = outcome.find(name);
  return it != outcome.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Missing, fractional or negative times read as 0.
uint64_t timeField(const nlohmann::json& outcome) {
  if (!outcome.is_object()) return 0;
  auto it = outcome.find("time_us");
  if (it == outcome.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return 0;
  return it->get<uint64_t>();
}

}  // namespace

// A "reset" kind has no status of its own and falls through to the error status.
int exitCode(const nlohmann::json& outcome) {
  const std::string kind = stringField(outcome, "kind");
  if (kind == kOsLoader) return kExitOsLoader;
  if (kind == kNoBootDevice) return kExitNoBootDevice;
  if (kind == kResetLimit) return kExitResetLimit;
  if (kind == kKeyWait) return kExitKeyWait;
  if (kind == kShutdown) return kExitShutdown;
  return kExitError;
}

// A reset of type "cold" at 12345 us gives "reset: cold reset after 12.345 ms".
std::string describe(const nlohmann::json& outcome) {
  const std::string kind = stringField(outcome, "kind");
  if (kind.empty()) return "error: the boot ended without an outcome";
  std::string line = kind + ":";
  if (kind == kOsLoader) {
    line += " " + stringField(outcome, "option") + " from " + stringField(outcome, "device_path");
  } else if (kind == kReset) {
    line += " " + stringField(outcome, "reset_type") + " reset";
  } else if (auto detail = stringField(outcome, "detail"); !detail.empty()) {
    line += " " + detail;
  }
  return line + " after " + Timeline::formatMs(timeField(outcome));
}

}  // namespace qx::host::outcome
