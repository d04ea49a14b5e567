// A file of the --nvram folder that is no variable (a note, a record of a
// past boot) is named on the console when the boot starts and kept as it is.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

namespace qx::test {
namespace {

TEST(NvramFolderWarningTest, AFileThatIsNoVariableIsNamedAndLeftAlone) {
  const ScratchFolder folder("qxbds-nvram-warning");
  const std::filesystem::path& nvram = folder.path();
  std::ofstream(nvram / "README") << "dumped from the lab machine";

  const CommandResult run = runCommand({QXBDS_TOOL_PATH, "boot", "--quiet", "--nvram", nvram.string()});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("qxbds: warning: " + (nvram / "README").string() + ": skipped"), std::string::npos)
      << run.output;
  std::ifstream kept(nvram / "README");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "dumped from the lab machine");
}

}  // namespace
}  // namespace qx::test
