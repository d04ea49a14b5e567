// qxbds: powers a simulated machine on with the BDS driver and tells what
// happened.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/EfiStatusText.h"
#include "host/common/SanitizedBuild.h"
#include "host/machine/BootPerformance.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/FastBootPlatform.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Outcome.h"
#include "host/machine/Runner.h"
#include "host/plot/BootPlot.h"
#include "tools/qxbds/BatchCommand.h"
#include "tools/qxbds/EfivarfsMount.h"
#include "tools/qxbds/ScreenPictures.h"

namespace {

using namespace qx::host;
using namespace qx::tools;

// Footer of the top-level help as well as of boot's. The numbers are plain text, so a change to
// the codes that outcome::exitCode returns has to be repeated here.
constexpr const char* kExitCodes =
    "Exit status of boot:\n"
    "  0  an OS loader took over\n"
    "  2  nothing could be booted\n"
    "  3  the reset limit (--boots) was reached\n"
    "  4  the firmware waits for a key and the key script is used up\n"
    "  1  error: a bad machine description or store, or an internal failure (message on stderr)\n";

// What the command line asked of boot. The initial values hold for every option that is left out,
// and an empty string means that its option was not given.
struct BootArguments {
  std::string machineFile;
  std::string nvramDirectory;
  unsigned boots = 3;
  // Stays unset without --keys; boot() then leaves the machine options alone and the description's
  // own key script applies.
  std::optional<std::string> keys;
  std::string screenFile;
  std::string screensDirectory;
  std::string reportFile;
  bool quiet = false;
  // 0 means that --fail-allocation was not given: the option accepts positive numbers only, so a
  // user cannot pass 0.
  uint64_t failAllocation = 0;
  std::string failWrite;  // "K" or "K:STATUS"
  std::string driverForm;  // empty: the build's default or $QXBDS_DRIVER_FORM
};

// "K" or "K:EFI_OUT_OF_RESOURCES": the write to fail and the status it gets.
std::pair<uint64_t, EFI_STATUS> parseFailWrite(const std::string& text) {
  // Without a colon, substr(0, npos) takes the whole text and the status stays EFI_DEVICE_ERROR.
  // "3:EFI_OUT_OF_RESOURCES" splits into the count "3" and that status name.
  const size_t colon = text.find(':');
  const std::string count = text.substr(0, colon);
  EFI_STATUS status = EFI_DEVICE_ERROR;
  if (colon != std::string::npos) {
    std::optional<EFI_STATUS> named = parseStatus(text.substr(colon + 1));
    // The name must be known and must also stand for an error: EFI_SUCCESS or a warning would not
    // make the write fail, so it is refused like a misspelt name.
    if (!named || !EFI_ERROR(*named)) {
      throw DescriptionError("--fail-write", "\"" + text.substr(colon + 1) + "\" is no error status name");
    }
    status = *named;
  }
  // The order of these tests matters. When std::stoull runs, the text is 1 to 18 digits, so it can
  // neither throw nor overflow: the largest such number, 10^18 - 1, is below 2^64. "000" passes
  // the digit tests and is refused as zero.
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 18 ||
      std::stoull(count) == 0) {
    throw DescriptionError("--fail-write", "\"" + text + "\" is not K or K:STATUS with K 1 or more");
  }
  return {std::stoull(count), status};
}

bool writeFile(const std::string& path, const std::string& text, const char* what) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test pushes the buffered text out, so that a full disk shows in the
  // stream's state just as a failed open does. Testing before the close could report success for
  // text that never reached the file.
  out.close();
  if (!out) {
    std::cerr << "qxbds: cannot write the " << what << " to " << path << "\n";
    return false;
  }
  return true;
}

// Every write the store refused is on the timeline; standard error tells of
// them once, so a store that cannot be written is never a silent one.
void warnAboutRefusedWrites(const Timeline& timeline) {
  size_t refused = 0;
  std::string first;
  for (size_t boot = 0; boot < timeline.bootCount(); ++boot) {
    for (const TimelineEvent& event : timeline.events(boot)) {
      // The count goes up only for store-error events, because && skips its right side for the
      // others. The old value is 0 just once, so `first` keeps the earliest refusal: three
      // refusals print that one and "2 more".
      if (event.kind == "store-error" && refused++ == 0) first = event.summary();
    }
  }
  if (refused == 0) return;
  std::cerr << "qxbds: warning: " << first;
  if (refused > 1) std::cerr << "; " << refused - 1 << " more refused writes are on the timeline";
  std::cerr << "\n";
}

// Draws a saved report as an SVG and returns 0 only when the file was written. Text that does not
// parse and JSON that plotBoot rejects with std::invalid_argument get different messages, and both
// then reach the error return at the end.
int plot(const std::string& reportFile, const std::string& svgFile) {
  std::ifstream in(reportFile, std::ios::binary);
  if (!in) {
    std::cerr << "qxbds: cannot read the report " << reportFile << "\n";
    return outcome::kExitError;
  }
  try {
    const nlohmann::json report = nlohmann::json::parse(in);
    return writeFile(svgFile, plotBoot(report), "plot") ? 0 : outcome::kExitError;
  } catch (const nlohmann::json::parse_error& error) {
    std::cerr << "qxbds: " << reportFile << " is no JSON report: " << error.what() << "\n";
  } catch (const std::invalid_argument& error) {
    std::cerr << "qxbds: " << reportFile << " is no report of qxbds boot: " << error.what() << "\n";
  }
  return outcome::kExitError;
}

// Ends the process with `exitCode` at once: what the run built (the machine,
// its timeline, the caches) goes back to the system with the process instead
// of being freed object by object, a tenth of a default boot's instructions.
// Every file of the run is complete by then (the store writes through). In a
// sanitizer build it returns `exitCode`, so that the run's frames unwind and
// the leak check sees everything freed.
int exitWithoutTeardown(int exitCode) {
  if (qx::host::kAddressSanitizedBuild) return exitCode;
  // std::_Exit runs no destructors and no atexit handlers and is not bound to flush anything, so
  // the C++ streams and the open C output streams are flushed by hand. Without this, a timeline
  // sent to a pipe or a file could lose its end.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

// Runs one machine and writes what was asked for. The order is fixed by the data: the description
// builds the machine, the write failure is armed on its store, the runner fills the timeline and
// the result, and the outputs are made from those two. A bad option value found on the way is
// thrown as DescriptionError and handled at the end, like a bad machine file.
int boot(const BootArguments& arguments) {
  try {
    MachineDescription description =
        arguments.machineFile.empty() ? defaultMachine() : loadMachineDescription(arguments.machineFile);
    MachineOptions options;
    if (!arguments.nvramDirectory.empty()) options.nvramDirectory = arguments.nvramDirectory;
    if (arguments.keys) options.keys = splitKeyList(*arguments.keys);
    Machine machine(std::move(description), options);
    // Files of --nvram DIR that are no variable stay as they are; say which.
    for (const std::string& warning : machine.warnings()) std::cerr << "qxbds: warning: " << warning << "\n";

    // Counted from the first write of the boot: the seed of a new store is not one.
    if (!arguments.failWrite.empty()) {
      auto [nth, status] = parseFailWrite(arguments.failWrite);
      machine.store().failWrite(nth, status);
    }
    RunOptions runOptions;
    // The runner is told beforehand which screens to keep, as the outputs are written only after
    // the run. "last.png" asks for the last screen as a snapshot and "last.txt" does not; the text
    // is kept for either name, and --screens asks for every screen.
    runOptions.maxBoots = arguments.boots;
    if (!arguments.driverForm.empty()) runOptions.driverForm = arguments.driverForm;
    runOptions.failAllocation = arguments.failAllocation;
    runOptions.keepLastScreen = !arguments.screenFile.empty() && isPicturePath(arguments.screenFile);
    runOptions.keepEveryScreen = !arguments.screensDirectory.empty();
    runOptions.keepScreenText = !arguments.screenFile.empty();
    Runner runner(machine, runOptions);
    RunResult result = runner.run();
    // Comes before the result is printed and does not depend on --quiet, so refused writes are
    // reported even when only the outcome is shown.
    warnAboutRefusedWrites(machine.timeline());

    if (arguments.quiet) {
      std::cout << outcome::describe(result.outcome) << "\n";
    } else {
      std::cout << machine.timeline().toText();
      // Where the time of the power-on that ended the run went.
      const Timeline& timeline = machine.timeline();
      if (timeline.bootCount() != 0) {
        // Power-ons are indexed from 0 but shown from 1: after three of them `last` is 2 and the
        // heading says power-on 3. The test for zero keeps this subtraction from wrapping around.
        const size_t last = timeline.bootCount() - 1;
        std::cout << "performance of power-on " << timeline.bootCount() << ":\n"
                  << toText(measureBootPerformance(timeline.events(last), timeline.outcome(last)));
      }
    }
    // Collected with &=, which evaluates its right side even when `written` is already false. Each
    // requested output is therefore tried although an earlier one failed, and a single failure
    // turns the exit status into the error code, whatever the outcome of the run.
    bool written = true;
    if (!arguments.reportFile.empty()) {
      written &= writeFile(arguments.reportFile, machine.timeline().toJson().dump(2) + "\n", "report");
    }
    if (!arguments.screenFile.empty()) {
      // The presence of a snapshot decides between picture and text; the file name was judged
      // once, when the run options were set.
      written &= result.lastScreenSnapshot ? writeScreenPicture(*result.lastScreenSnapshot, arguments.screenFile)
                                           : writeFile(arguments.screenFile, result.lastScreenFile, "screen");
    }
    if (!arguments.screensDirectory.empty()) written &= writeScreenPictures(result.screens, arguments.screensDirectory);
    if (!written) return exitWithoutTeardown(outcome::kExitError);
    // An outcome that counts as an error is repeated on standard error, where it is seen even if
    // the caller discards the timeline on standard output.
    if (outcome::exitCode(result.outcome) == outcome::kExitError) {
      std::cerr << "qxbds: " << outcome::describe(result.outcome) << "\n";
    }
    return exitWithoutTeardown(outcome::exitCode(result.outcome));
  } catch (const DescriptionError& error) {
    // Command-line values are named by their option, the file's by their JSON path.
    const bool option = error.path().rfind("--", 0) == 0;
    std::cerr << "qxbds: " << (option ? "" : "bad machine description: ") << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "qxbds: " << error.what() << "\n";
  }
  // Only the two handlers lead here. The machine and the other locals of the try block are already
  // destroyed by then, so a plain return has nothing of the run left to skip.
  return outcome::kExitError;
}

// The subcommands, each set up on its own: CLI11 builds every option's
// validators and help text when it is added.
CLI::App* addBootCommand(CLI::App& app, BootArguments& arguments) {
  // Limits given with check() are enforced while the command line is parsed, before boot() starts.
  // The texts of --keys and --fail-write are taken as they come and are interpreted in boot().
  CLI::App* bootCommand = app.add_subcommand("boot", "Power the machine on and print its timeline and outcome");
  bootCommand
      ->add_option("--machine", arguments.machineFile, "Machine description (JSON); the built-in machine when absent")
      ->check(CLI::ExistingFile);
  bootCommand->add_option("--nvram", arguments.nvramDirectory,
                          "Keep non-volatile variables in DIR (efivarfs layout; created when missing)");
  bootCommand->add_option("--boots", arguments.boots, "Power the machine on at most N times, resets included")
      ->check(CLI::Range(1u, 1000u));
  bootCommand->add_option("--keys", arguments.keys, "Key script, e.g. \"Enter,F2\"; replaces the machine's own");
  bootCommand->add_option("--screen", arguments.screenFile,
                          "Write the last screen to FILE.txt (text), or FILE.png (a picture)");
  bootCommand->add_option("--screens", arguments.screensDirectory,
                          "Write a picture of every screen the boot showed into DIR (screen-001.png, ...)");
  bootCommand->add_option("--report", arguments.reportFile, "Write the timeline as JSON to FILE.json");
  bootCommand->add_flag("--quiet", arguments.quiet, "Print the outcome only");
  bootCommand
      ->add_option("--fail-allocation", arguments.failAllocation,
                   "Fail the Kth pool allocation of the run (counted over its power-ons) with out-of-resources")
      ->check(CLI::PositiveNumber);
  bootCommand->add_option("--fail-write", arguments.failWrite,
                          "Fail the Kth write or delete of a non-volatile variable in the run, with EFI_DEVICE_ERROR "
                          "or the status named after a colon (K:EFI_OUT_OF_RESOURCES)");
  // No default is stored for --driver: an empty form makes boot() leave runOptions.driverForm
  // untouched, which keeps the choice with the build or the environment variable.
  bootCommand
      ->add_option("--driver", arguments.driverForm,
                   "Boot the driver's PE32+ image from the firmware volume (pe, the default) or its ELF module (elf)")
      ->check(CLI::IsMember({"pe", "elf"}));
  bootCommand->footer(kExitCodes);
  return bootCommand;
}

CLI::App* addBatchCommand(CLI::App& app, qx::tools::BatchArguments& batch) {
  CLI::App* batchCommand =
      app.add_subcommand("batch", "Boot many machine descriptions in one process and tell how fast it went");
  // No ExistingFile check here, unlike boot's --machine, because the word "default" is accepted in
  // place of a file name.
  batchCommand
      ->add_option("machines", batch.machines, "Machine descriptions (JSON); \"default\" is the built-in machine")
      ->required();
  batchCommand->add_option("--repeat", batch.repeat, "Boot each description N times")->check(CLI::Range(1u, 1000000u));
  batchCommand->add_option("--boots", batch.boots, "Power each machine on at most N times, resets included")
      ->check(CLI::Range(1u, 1000u));
  batchCommand->add_flag("--quiet", batch.quiet, "Print the summary only");
  return batchCommand;
}

// The parser treats the two flags as independent. main() looks at --print-default first, so
// --fast-boot alone ends with the help text and an error status.
CLI::App* addMachineCommand(CLI::App& app, bool& printDefault, bool& fastBoot) {
  CLI::App* machineCommand = app.add_subcommand("machine", "Machine descriptions");
  machineCommand->add_flag("--print-default", printDefault,
                           "Write the built-in machine description to stdout (its disk at an absolute path)");
  machineCommand->add_flag("--fast-boot", fastBoot,
                           "With --print-default: the machine set up as a fast-boot platform (docs/devices.md)");
  return machineCommand;
}

// Only the mount point is checked during parsing. The store folder is passed on as given, and
// serveEfivarfs reports one that it cannot open.
CLI::App* addEfivarfsCommand(CLI::App& app, std::string& mountPoint, std::string& servedStore) {
  CLI::App* efivarfsCommand = app.add_subcommand(
      "efivarfs", "Serve a store folder at MOUNTPOINT as the kernel's efivarfs does, until unmounted");
  efivarfsCommand->add_option("MOUNTPOINT", mountPoint, "An empty directory to mount on")
      ->required()
      ->check(CLI::ExistingDirectory);
  efivarfsCommand->add_option("--nvram", servedStore, "The store folder (as for boot --nvram)")->required();
  efivarfsCommand->footer(
      "Unmount with fusermount3 -u MOUNTPOINT (or interrupt qxbds). docs/nvram.md tells the difference from the plain "
      "folder.\n");
  return efivarfsCommand;
}

// The report's existence is checked during parsing, but plot() still tests its own open, since a
// file that exists may be unreadable.
CLI::App* addPlotCommand(CLI::App& app, std::string& plotReport, std::string& plotOutput) {
  CLI::App* plotCommand =
      app.add_subcommand("plot", "Draw the boot of a report (boot --report) on virtual time as an SVG");
  plotCommand->add_option("REPORT", plotReport, "The JSON report of qxbds boot --report")
      ->required()
      ->check(CLI::ExistingFile);
  plotCommand->add_option("-o,--output", plotOutput, "The SVG file to write")->required();
  return plotCommand;
}

// Has to agree with the names registered by the add functions and with the wanted() calls in
// main(). A subcommand missing from this list still works, but makes main() set up all of them; a
// name listed here without a matching wanted() call would leave nothing set up for it.
constexpr std::string_view kCommands[] = {"boot", "batch", "machine", "efivarfs", "plot"};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qxbds: boot a simulated UEFI machine with the BDS driver and show its timeline"};
  app.footer(kExitCodes);
  // Exactly one subcommand must be given, which the dispatch at the end of main() relies on.
  app.require_subcommand(1);

  // Only the subcommand the command line starts with is set up (setting up
  // all of them costs as much as a tenth of a boot); any other first word,
  // --help among them, gets them all for the help or the error.
  const std::string_view first = argc > 1 ? argv[1] : "";
  // For `qxbds boot ...` this is true and wanted() holds for boot alone. For `qxbds --help`, or no
  // argument at all, it is false and wanted() holds for every subcommand.
  const bool named = std::find(std::begin(kCommands), std::end(kCommands), first) != std::end(kCommands);
  const auto wanted = [&](std::string_view command) { return !named || first == command; };

  // The options are bound to these variables by reference and parsing writes into them, so they
  // have to live until the parse is done. A subcommand that was not chosen leaves its variables at
  // their initial values.
  BootArguments arguments;
  qx::tools::BatchArguments batch;
  bool printDefault = false;
  bool fastBoot = false;
  std::string mountPoint;
  std::string servedStore;
  std::string plotReport;
  std::string plotOutput;
  CLI::App* bootCommand = wanted("boot") ? addBootCommand(app, arguments) : nullptr;
  CLI::App* batchCommand = wanted("batch") ? addBatchCommand(app, batch) : nullptr;
  CLI::App* machineCommand = wanted("machine") ? addMachineCommand(app, printDefault, fastBoot) : nullptr;
  CLI::App* efivarfsCommand = wanted("efivarfs") ? addEfivarfsCommand(app, mountPoint, servedStore) : nullptr;
  CLI::App* plotCommand = wanted("plot") ? addPlotCommand(app, plotReport, plotOutput) : nullptr;

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help by an exception too; app.exit prints the help or the error and returns
    // 0 for the help. Its various other codes become kExitError, so that a usage mistake is not
    // taken for one of boot's outcomes such as 2 or 3.
    return app.exit(error) == 0 ? 0 : qx::host::outcome::kExitError;
  }

  // The pointer is null when the subcommand was not set up; an App converts to true once it was
  // met on the command line.
  const auto chosen = [](const CLI::App* command) { return command != nullptr && static_cast<bool>(*command); };
  if (chosen(bootCommand)) return boot(arguments);
  if (chosen(batchCommand)) return qx::tools::runBatch(batch);
  if (chosen(plotCommand)) return plot(plotReport, plotOutput);
  if (chosen(efivarfsCommand)) return qx::tools::serveEfivarfs(mountPoint, servedStore);
  // Only the machine subcommand is left: the other four have returned above and the parser
  // insisted on one. That is why machineCommand can be used here without a null test.
  if (!printDefault) {
    std::cerr << machineCommand->help();
    return qx::host::outcome::kExitError;
  }
  if (!fastBoot) {
    std::cout << qx::host::defaultMachineTextForCopying();
    return 0;
  }
  // The plain form is printed as the text it is, but the fast-boot setup edits JSON, so the text
  // is parsed, changed and written anew. Its layout and key order can therefore differ from the
  // plain form.
  nlohmann::json description = nlohmann::json::parse(qx::host::defaultMachineTextForCopying());
  qx::host::configureAsFastBootPlatform(description);
  std::cout << description.dump(2) << "\n";
  return 0;
}
