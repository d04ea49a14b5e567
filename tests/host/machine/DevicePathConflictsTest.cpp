/*
 * Runs checkDevicePathConflicts over small machine descriptions and checks that two entries
 * claiming one device path are refused, with both named in the error. Some paths are written out
 * in the description, others follow from where a device sits in the tree, and the two sorts have
 * to be compared with each other. The second test holds the layouts that must pass.
 */
#include "host/machine/DevicePathConflicts.h"

#include <gtest/gtest.h>

#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

// The error for a description, or "" when it is accepted.
std::string conflictIn(const char* json) {
  try {
    // The check reports by throwing. Only a DescriptionError becomes text, so a typing mistake in
    // a case's JSON escapes as a parse error and fails the test instead of looking like a
    // conflict.
    checkDevicePathConflicts(nlohmann::json::parse(json));
  } catch (const DescriptionError& error) {
    return error.what();
  }
  return "";
}

TEST(DevicePathConflictsTest, TwoEntriesWithOnePathAreRefusedNamingBoth) {
  // Each case lists pieces of text that the error must contain, usually the places of both
  // entries. Paths follow from the tree: "device": 4 directly under the root bridge, with no
  // function given, is PciRoot(0x0)/Pci(0x4,0x0), the very path the volume in the fourth case
  // claims. A display controller's output and a PS/2 keyboard lie one node below their PCI parent.
  const struct {
    const char* what;
    const char* json;
    std::vector<const char*> named;
  } cases[] = {
      {"a display at the console's output",
       R"j({"console": {"output_device_path": "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)"},
            "devices": [{"type": "pci-root-bridge", "children": [{"type": "pci", "device": 2, "class": "0x030000"}]}]})j",
       {"$.devices[0].children[0] (its graphics output)", "$.console.output_device_path",
        "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)"}},
      {"a PS/2 keyboard at the console's input",
       R"j({"console": {"input_device_path": "PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0303,0x0)"},
            "devices": [{"type": "pci-root-bridge", "children": [
             {"type": "pci", "device": "0x1f", "class": "0x060100", "children": [{"type": "ps2-keyboard"}]}]}]})j",
       {"$.devices[0].children[0].children[0]", "as $.console.input_device_path ("}},
      {"two volumes at one path",
       R"j({"devices": [{"name": "a", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x4,0x0)"},
                        {"name": "b", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x4,0x0)"}]})j",
       {"$.devices[1]", "$.devices[0]"}},
      {"a volume where a controller is",
       R"j({"devices": [{"type": "pci-root-bridge", "children": [{"type": "pci", "device": 4}]},
                        {"name": "v", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x4,0x0)"}]})j",
       {"$.devices[1]", "$.devices[0].children[0]"}},
      {"the console's input and output at one path",
       R"j({"console": {"input_device_path": "PciRoot(0x0)/Pci(0x9,0x0)", "output_device_path": "PciRoot(0x0)/Pci(0x9,0x0)"}})j",
       {"$.console.output_device_path", "$.console.input_device_path"}},
  };
  for (const auto& c : cases) {
    const std::string error = conflictIn(c.json);
    // An accepted description gives an empty error, in which none of the names is found, so this
    // loop also fails when a conflict goes unnoticed.
    for (const char* name : c.named) EXPECT_NE(error.find(name), std::string::npos) << c.what << ": " << error;
  }
}

TEST(DevicePathConflictsTest, DevicesAtTheirOwnPathsAreAccepted) {
  // The console's handles have no path unless the description gives one.
  EXPECT_EQ(conflictIn(R"j({"devices": [{"type": "pci-root-bridge", "children": [
                  {"type": "pci", "device": 2, "class": "0x030000"},
                  {"type": "pci", "device": "0x1f", "class": "0x060100", "children": [{"type": "ps2-keyboard"}]}]}]})j"),
            "");
  // Near misses that must pass: the console's two paths differ only in the last digit of the GUID,
  // the keyboard and the serial port share a parent, the filter gives no path at all, and the
  // volume at device 4 has no controller beside it.
  EXPECT_EQ(conflictIn(R"j({
    "console": {"input_device_path": "VenHw(11111111-2222-3333-4444-555555555555)",
                "output_device_path": "VenHw(11111111-2222-3333-4444-555555555556)"},
    "devices": [{"type": "pci-root-bridge", "children": [
                  {"type": "pci", "device": 2, "class": "0x030000"},
                  {"type": "pci", "device": "0x1f", "class": "0x060100",
                   "children": [{"type": "ps2-keyboard"}, {"type": "serial-port"}]}]},
                {"type": "boot-device-filter", "deny": []},
                {"name": "v", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x4,0x0)"}]})j"),
            "");
}

}  // namespace
}  // namespace qx::host
