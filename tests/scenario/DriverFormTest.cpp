// The driver booted in either form: its PE32+ image, which LoadImage maps
// from the platform's DXE volume and StartImage runs natively, and its ELF
// module. Both boot a machine alike, event for event; a driver image the
// host cannot run, or one whose code faults, ends the run with an error
// naming why.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/machine/DefaultMachine.h"
#include "host/machine/DriverForm.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

struct Boot {
  RunResult result;
  std::vector<TimelineEvent> events;
  nlohmann::json driverLoad;
};

Boot bootDefaultMachine(RunOptions options) {
  Machine machine(defaultMachine());
  Boot boot;
  boot.result = Runner(machine, std::move(options)).run();
  boot.events = machine.timeline().events(0);
  for (const nlohmann::json& load : qx::test::lastBootEvents(machine.timeline(), "image-load")) {
    if (load.value("driver", false)) boot.driverLoad = load;
  }
  return boot;
}

RunOptions withForm(const std::string& form) {
  RunOptions options;
  options.driverForm = form;
  return options;
}

TEST(DriverFormTest, BothFormsBootTheDefaultMachineEventForEvent) {
  const Boot pe = bootDefaultMachine(withForm("pe"));
  const Boot elf = bootDefaultMachine(withForm("elf"));
  ASSERT_EQ(pe.result.exitCode, 0) << pe.result.outcome.dump();
  EXPECT_EQ(pe.result.outcome, elf.result.outcome);
  EXPECT_EQ(pe.driverLoad.value("form", ""), "pe");
  EXPECT_EQ(pe.driverLoad.value("device_path", ""),
            "Fv(5C60F367-A505-419A-859E-2A4FF6CA6FE5)/FvFile(6D33944A-EC75-4855-A54D-809C75241F6C)");
  EXPECT_EQ(elf.driverLoad.value("form", ""), "elf");

  ASSERT_EQ(pe.events.size(), elf.events.size());
  for (size_t index = 0; index < pe.events.size(); ++index) {
    const TimelineEvent& a = pe.events[index];
    const TimelineEvent& b = elf.events[index];
    EXPECT_EQ(a.kind, b.kind) << "event " << index;
    EXPECT_EQ(a.summary(), b.summary()) << "event " << index;
    EXPECT_EQ(a.timeUs, b.timeUs) << "event " << index << ": " << a.summary();
  }
}

TEST(DriverFormTest, ADriverImageTheHostCannotRunEndsTheRunWithAnError) {
  qx::test::ScratchFolder folder("qxbds-driver-form");
  const std::filesystem::path garbage = folder.path() / "garbage.efi";
  std::ofstream(garbage) << "MZ but nothing of a PE file";
  const std::filesystem::path images(QXBDS_TEST_IMAGES_DIR);
  const std::string application = (images / "native-test-loader.efi").string();
  struct Case {
    std::string form;
    std::string image;
    std::string error;  // a part of the outcome's message
  } cases[] = {
      {"pe", (folder.path() / "missing.efi").string(), "cannot read the driver image"},
      {"pe", garbage.string(), "EFI_LOAD_ERROR"},
      // An application that, started without load options, returns EFI_NOT_FOUND.
      {"pe", application, "the driver's entry point returned EFI_NOT_FOUND"},
      // Its Entry writes through a bad pointer once its entry point has returned.
      {"pe", (images / "faulting-bds-driver.efi").string(),
       "image FvVol(5c60f367-a505-419a-859e-2a4ff6ca6fe5)/FvFile(6d33944a-ec75-4855-a54d-809c75241f6c) at offset 0x"},
      {"pe", (images / "faulting-bds-driver.efi").string(), "page fault writing 0x10"},
      {"coff", "", "the driver form \"coff\" is neither \"pe\" nor \"elf\""},
  };
  for (const Case& c : cases) {
    RunOptions options = withForm(c.form);
    if (!c.image.empty()) options.driverImage = c.image;
    const Boot boot = bootDefaultMachine(options);
    EXPECT_EQ(boot.result.outcome.value("kind", ""), "error") << c.image;
    EXPECT_NE(boot.result.outcome.value("detail", "").find(c.error), std::string::npos)
        << c.image << ": " << boot.result.outcome.dump();
    EXPECT_EQ(boot.result.boots, 1u) << c.image;
  }
}

// A process keeps the driver's file between power-ons, but not once the
// file at that path has changed.
TEST(DriverFormTest, APowerOnReadsTheDriverFileAgainOnceItChanged) {
  qx::test::ScratchFolder folder("qxbds-driver-form-change");
  const std::filesystem::path copy = folder.path() / "driver.efi";
  std::filesystem::copy_file(defaultDriverImagePath(), copy);
  RunOptions options = withForm("pe");
  options.driverImage = copy.string();

  EXPECT_EQ(bootDefaultMachine(options).result.exitCode, 0);
  std::filesystem::remove(copy);
  std::ofstream(copy) << "MZ but nothing of a PE file";
  const Boot garbage = bootDefaultMachine(options);
  EXPECT_NE(garbage.result.outcome.value("detail", "").find("EFI_LOAD_ERROR"), std::string::npos)
      << garbage.result.outcome.dump();
  std::filesystem::copy_file(defaultDriverImagePath(), copy, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(bootDefaultMachine(options).result.exitCode, 0);
}

// The command line picks the form; the flag wins over the environment.
TEST(DriverFormTest, QxbdsBootPicksTheFormByFlagOrEnvironment) {
  qx::test::ScratchFolder folder("qxbds-driver-form-tool");
  const std::string report = (folder.path() / "report.json").string();
  struct Case {
    std::vector<std::string> flags;
    std::map<std::string, std::string> environment;
    std::string form;
  } cases[] = {
      // Empty is unset: the build's default, whatever this test runs with.
      {{"--driver", "elf"}, {{"QXBDS_DRIVER_FORM", ""}}, "elf"},
      {{}, {{"QXBDS_DRIVER_FORM", "elf"}}, "elf"},
      {{}, {{"QXBDS_DRIVER_FORM", "pe"}}, "pe"},
      {{"--driver", "pe"}, {{"QXBDS_DRIVER_FORM", "elf"}}, "pe"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{QXBDS_TOOL_PATH, "boot", "--quiet", "--report", report};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    const qx::test::CommandResult run = qx::test::runCommand(argv, c.environment);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::ifstream in(report);
    const std::vector<nlohmann::json> loads = qx::test::reportEvents(nlohmann::json::parse(in), "image-load");
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.front().value("form", ""), c.form) << c.form;
  }
  EXPECT_NE(qx::test::runCommand({QXBDS_TOOL_PATH, "boot", "--driver", "coff"}).exitStatus, 0);
}

}  // namespace
}  // namespace qx::host
