#pragma once
// `qxbds batch`: boots many machine descriptions one after another in one
// process, for people who run scenario matrices, and says how fast it went.

#include <string>
#include <vector>

namespace qx::tools {

struct BatchArguments {
  std::vector<std::string> machines;  // description files; "default" is the built-in machine
  unsigned repeat = 1;                // each description this many times
  unsigned boots = 3;                 // power-ons per run, resets included
  bool quiet = false;                 // only the summary line
};

// Runs every description `repeat` times, each on a fresh machine with its own
// store in memory, and prints one outcome line per run and a summary with the
// power-ons per second. Exit status: 0 every run ended in an OS loader, 2
// some run ended otherwise, 1 a description could not be loaded or a run
// failed in the host.
int runBatch(const BatchArguments& arguments);

}  // namespace qx::tools
