// The built-in machine as `qxbds machine --print-default` prints it is a
// description a user can keep anywhere and boot.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

namespace qx::test {
namespace {

TEST(PrintedMachineTest, ThePrintedDefaultBootsFromAnotherFolder) {
  const ScratchFolder work("qxbds-printed");
  const CommandResult printed = runCommand({QXBDS_TOOL_PATH, "machine", "--print-default"});
  ASSERT_EQ(printed.exitStatus, 0) << printed.output;
  const std::filesystem::path copy = work.path() / "my-machine.json";
  std::ofstream(copy) << printed.output;

  const CommandResult booted = runCommand({QXBDS_TOOL_PATH, "boot", "--machine", copy.string(), "--quiet"});
  EXPECT_EQ(booted.exitStatus, 0) << booted.output;
  EXPECT_EQ(booted.output.rfind("os-loader: Boot0001 from ", 0), 0u) << booted.output;
}

}  // namespace
}  // namespace qx::test
