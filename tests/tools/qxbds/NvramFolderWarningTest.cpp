// A file of the --nvram folder that is no variable (a note, a record of a
// past boot) is named on the console when the boot starts and kept as it is.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/CommandRun.h"

namespace qx::test {
namespace {

TEST(NvramFolderWarningTest, AFileThatIsNoVariableIsNamedAndLeftAlone) {
  const std::filesystem::path nvram =
      std::filesystem::temp_directory_path() / ("qxbds-nvram-warning-" + std::to_string(getpid()));
  std::filesystem::remove_all(nvram);
  std::filesystem::create_directories(nvram);
  std::ofstream(nvram / "README") << "dumped from the lab machine";

  const CommandResult run = runCommand({QXBDS_TOOL_PATH, "boot", "--quiet", "--nvram", nvram.string()});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("qxbds: warning: " + (nvram / "README").string() + ": skipped"), std::string::npos)
      << run.output;
  std::ifstream kept(nvram / "README");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "dumped from the lab machine");
  std::filesystem::remove_all(nvram);
}

}  // namespace
}  // namespace qx::test
