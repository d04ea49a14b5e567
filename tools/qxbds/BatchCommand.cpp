/*
 * Loads all named machine descriptions, then boots them in rounds, each run on a new Machine, and
 * folds the outcomes into one exit status. A description that does not load ends the batch before
 * anything boots. A run that throws is reported and turns the status into an error, but the
 * remaining runs still take place.
 */
#include "tools/qxbds/BatchCommand.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "host/machine/DefaultMachine.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Outcome.h"
#include "host/machine/Runner.h"

namespace qx::tools {

namespace {

using namespace qx::host;

// Compared with the whole name, so a file called default has to be given with a path, such as
// ./default.
constexpr const char* kBuiltInMachine = "default";

// Each description is read once; every run boots it, none copies it.
std::optional<MachineDescription> loadOnce(const std::string& name) {
  try {
    return name == kBuiltInMachine ? defaultMachine() : loadMachineDescription(name);
  } catch (const std::exception& error) {
    std::cerr << "qxbds: " << name << ": bad machine description: " << error.what() << "\n";
    return std::nullopt;
  }
}

}  // namespace

int runBatch(const BatchArguments& arguments) {
  std::vector<std::shared_ptr<const MachineDescription>> descriptions;
  for (const std::string& name : arguments.machines) {
    std::optional<MachineDescription> description = loadOnce(name);
    if (!description) return outcome::kExitError;
    descriptions.push_back(std::make_shared<const MachineDescription>(std::move(*description)));
  }

  // Starts at the best result and can only get worse.
  int status = outcome::kExitOsLoader;
  unsigned runs = 0;
  unsigned powerOns = 0;
  const auto started = std::chrono::steady_clock::now();
  // Rounds are the outer loop: machines A and B with repeat 2 run as A, B, A, B.
  for (unsigned round = 0; round < arguments.repeat; ++round) {
    for (size_t index = 0; index < descriptions.size(); ++index) {
      try {
        Machine machine(descriptions[index]);
        RunOptions options;
        options.maxBoots = arguments.boots;
        options.keepScreenText = false;  // a batch tells outcomes only
        const RunResult result = Runner(machine, options).run();
        // Reached only when run() returns, so a run that threw is missing from both totals of the
        // summary.
        ++runs;
        powerOns += result.boots;
        const int exitCode = outcome::exitCode(result.outcome);
        // An error sticks: a later run without a boot device does not replace it.
        if (exitCode == outcome::kExitError) {
          status = outcome::kExitError;
        } else if (exitCode != outcome::kExitOsLoader && status != outcome::kExitError) {
          status = outcome::kExitNoBootDevice;
        }
        if (!arguments.quiet)
          std::cout << arguments.machines[index] << ": " << outcome::describe(result.outcome) << "\n";
      } catch (const std::exception& error) {
        std::cerr << "qxbds: " << arguments.machines[index] << ": " << error.what() << "\n";
        status = outcome::kExitError;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char summary[160];
  // The rate is power-ons by elapsed time, 4 in 0.5 s giving 8, and 0 if no time was measured.
  std::snprintf(summary, sizeof summary, "batch: %u runs, %u power-ons in %.3f s (%.0f power-ons per second)\n", runs,
                powerOns, seconds, seconds > 0 ? powerOns / seconds : 0.0);
  std::cout << summary;
  return status;
}

}  // namespace qx::tools
