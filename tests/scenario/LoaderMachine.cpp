/*
 * Turns a disk and a boot option into the JSON description of a bootable machine. One helper
 * writes the option's device path text for both entry points. loaderMachine stores that text in
 * Boot0001, and loaderPathText converts it to a path and back, which gives a test the text to
 * expect in the firmware's reports.
 */
#include "tests/scenario/LoaderMachine.h"

#include <cstdio>

#include "host/devicepath/DevicePathText.h"
#include "tests/support/MakerBootLists.h"

namespace qx::test {
namespace {

// Pci(0x1F,0x0) has to name the same device as the 0x1F given to storageController in
// loaderMachine, or Boot0001 points at no drive.
constexpr char kDrive[] = "PciRoot(0x0)/Pci(0x1F,0x0)/Sata(0x0,0xFFFF,0x0)";
// The console's own output handle, out of the way of the display's output.
constexpr char kDisplayOutput[] = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)";
constexpr char kConsoleOutput[] = "PciRoot(0x0)/Pci(0x3,0x0)/AcpiAdr(0x80010100)";

std::string optionPath(const EspDisk& disk, const LoaderOption& option) {
  return std::string(kDrive) + "/HD(1,GPT," + disk.partitionGuid() + "," + std::to_string(kEspStartLba) + "," +
         std::to_string(disk.espSizeLba()) + ")/" + option.file;
}

// Each byte becomes two digits and a space, so {0x02, 0x01} gives "02 01 "; pair has room for
// exactly those three characters and the terminator.
std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", byte);
    text += pair;
  }
  return text;
}

}  // namespace

std::string loaderPathText(const EspDisk& disk, const LoaderOption& option) {
  return host::devicePathToText(host::devicePathFromText(optionPath(disk, option)));
}

nlohmann::json loaderMachine(const EspDisk& disk, const LoaderOption& option) {
  nlohmann::json loadOption = {{"description", "Loader"}, {"device_path", optionPath(disk, option)}};
  if (!option.optionalText.empty()) loadOption["optional_text"] = option.optionalText;
  // Device 2, function 0 is the Pci(0x2,0x0) of kDisplayOutput, so ConOut leads to this display;
  // change both together.
  nlohmann::json display = {{"type", "pci"}, {"name", "vga"}, {"device", 2}, {"function", 0}, {"class", "0x030000"}};
  nlohmann::json variables = nlohmann::json::array({
      {{"name", "Boot0001"}, {"load_option", loadOption}},
      {{"name", "BootOrder"}, {"uint16_list", {1}}},
      {{"name", "ConOut"}, {"hex", hexOf(host::devicePathFromText(kDisplayOutput))}},
  });
  for (nlohmann::json& list : makerBootListEntries({1})) variables.push_back(std::move(list));
  return {{"console", {{"output_device_path", kConsoleOutput}}},
          {"devices", nlohmann::json::array({pciRootBridge(nlohmann::json::array(
                          {display, storageController("sata-disk", 0x1F, "Disk", {disk.path()})}))})},
          {"variables", std::move(variables)}};
}

}  // namespace qx::test
