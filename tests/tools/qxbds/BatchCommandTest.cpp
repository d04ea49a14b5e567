// `qxbds batch` boots each description on a fresh machine and tells the
// outcome of every run; a description that cannot be loaded stops it first.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

namespace qx::test {
namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t found = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

TEST(BatchCommandTest, EveryRunHasItsOutcomeAndTheRunsDoNotShareAStore) {
  const ScratchFolder folder("qxbds-batch");
  // A machine with nothing to boot beside the built-in one.
  const std::string empty = (folder.path() / "empty.json").string();
  std::ofstream(empty) << R"({"variables": []})";

  const CommandResult run = runCommand({QXBDS_TOOL_PATH, "batch", "default", empty, "--repeat", "2", "--boots", "1"});
  EXPECT_EQ(run.exitStatus, 2) << run.output;  // not every run reached an OS loader
  EXPECT_EQ(count(run.output, "default: os-loader: Boot0001"), 2u) << run.output;
  EXPECT_EQ(count(run.output, empty + ": "), 2u) << run.output;
  EXPECT_NE(run.output.find("batch: 4 runs, 4 power-ons in"), std::string::npos) << run.output;
}

TEST(BatchCommandTest, ABadDescriptionIsNamedBeforeAnythingBoots) {
  const ScratchFolder folder("qxbds-batch-bad");
  const std::string broken = (folder.path() / "broken.json").string();
  std::ofstream(broken) << "{";

  const CommandResult run = runCommand({QXBDS_TOOL_PATH, "batch", "default", broken});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find(broken + ": bad machine description"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("os-loader"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace qx::test
