#pragma once
// How a power-on ends, as it stands in the timeline's "outcome" objects, and
// what the command line makes of it.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qx::host::outcome {

// The "kind" values. Every power-on but the last of a run ends in "reset";
// the last one's kind is the run's result.
inline constexpr std::string_view kOsLoader = "os-loader";
inline constexpr std::string_view kNoBootDevice = "no-boot-device";
inline constexpr std::string_view kResetLimit = "reset-limit";
inline constexpr std::string_view kKeyWait = "key-wait";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kReset = "reset";
inline constexpr std::string_view kShutdown = "shutdown";

// Exit status of `qxbds boot` for each final kind (docs/quickstart.md).
inline constexpr int kExitOsLoader = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitNoBootDevice = 2;
inline constexpr int kExitResetLimit = 3;
inline constexpr int kExitKeyWait = 4;
inline constexpr int kExitShutdown = 5;

nlohmann::json osLoader(std::string option, std::string devicePath, uint64_t timeUs);
// kind is one of the constants above; detail says why, for people.
nlohmann::json ended(std::string_view kind, std::string detail, uint64_t timeUs);
// A reset that powers the machine on again; resetType is "cold", "warm", ...
nlohmann::json reset(std::string resetType, uint64_t timeUs);

// The exit status for a final outcome; unknown or missing kinds are errors.
int exitCode(const nlohmann::json& outcome);

// One readable line: "os-loader: Boot0001 from PciRoot(0x0)/... after 12.345 ms".
std::string describe(const nlohmann::json& outcome);

}  // namespace qx::host::outcome
