#pragma once
// Runs a program of the test set-up (the qxbds tool, efibootmgr, dpkg)
// without a shell, with extra environment variables, and collects what it
// printed.

#include <map>
#include <string>
#include <vector>

namespace qx::test {

struct CommandResult {
  int exitStatus = -1;  // -1 when it could not be started or was killed by a signal
  std::string output;   // stdout and stderr together
};

// argv[0] is looked up in PATH when it has no slash.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {});

}  // namespace qx::test
