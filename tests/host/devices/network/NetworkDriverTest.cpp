/*
 * Builds a network card with one port from JSON and runs the driver model on it directly, without
 * the whole firmware. Connecting the root bridge makes a handle for the MAC address and, below it,
 * one Load File handle for each way to boot that the port's entry offers. The tests check the
 * paths of those handles, the bytes they load, the names the driver gives and that a disconnect
 * leaves nothing behind. Descriptions with mistakes have to be refused with the JSON path of the
 * faulty spot.
 */
#include <cstring>

#include <gtest/gtest.h>
#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/PciRootBridgeIo.h>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/VirtualClock.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

// The node holds the MAC address without separators, so the entry's "52:54:00:AB:CD:EF" appears
// here as 525400ABCDEF.
constexpr const char* kMac = "PciRoot(0x0)/Pci(0x4,0x0)/MAC(525400ABCDEF,0x1)";

class NetworkDevice : public ::testing::Test {
 protected:
  void build(const nlohmann::json& port) {
    nlohmann::json nic{{"type", "pci"},
                       {"name", "nic"},
                       {"device", 4u},
                       {"class", "0x020000"},
                       {"controller_name", "QX Gigabit Ethernet"},
                       {"children", nlohmann::json::array({port})}};
    // The description defines one image, "netboot". A port refers to images by name, and a name
    // that is not in this table is an error.
    nlohmann::json description{{"devices", {{{"type", "pci-root-bridge"}, {"children", nlohmann::json::array({nic})}}}},
                               {"images", {{"netboot", nlohmann::json::object()}}}};
    model_ = buildMachineDevices(
        handles_, [this](uint64_t us) { clock_.advanceUs(us); }, description, "/");
  }

  // This port offers everything: PXE and HTTP boot, with IPv6 left at its default. The URL
  // contains parentheses on purpose or not, they have to survive inside the Uri(...) node of the
  // path text.
  static nlohmann::json fullPort() {
    return {{"type", "network-port"},
            {"mac", "52:54:00:AB:CD:EF"},
            {"pxe_image", "netboot"},
            {"http_image", "netboot"},
            {"http_url", "http://boot.example/efi/boot(x64).efi"}};
  }

  EFI_HANDLE root() const { return handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0); }

  std::vector<std::string> loadFilePaths() const {
    std::vector<std::string> paths;
    for (EFI_HANDLE handle : handles_.handlesWith(gEfiLoadFileProtocolGuid)) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles_.find(handle, gEfiDevicePathProtocolGuid));
      paths.push_back(devicePathToText(path, 4096));
    }
    return paths;
  }

  // The order of these members matters. Each is built from the one before it, and destruction runs
  // in reverse, so the model goes while the handle database still exists.
  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  std::unique_ptr<DriverModel> model_;
};

// Brings a path to the printer's spelling by parsing and printing it, so that expected and actual
// text can be compared directly.
std::string canonical(const std::string& text) { return devicePathToText(devicePathFromText(text)); }

TEST_F(NetworkDevice, ConnectMakesPxeAndHttpLoadFileChildren) {
  build(fullPort());
  // Describing the port is not enough; the boot files appear with the connect.
  EXPECT_TRUE(handles_.handlesWith(gEfiLoadFileProtocolGuid).empty());
  ASSERT_EQ(model_->connect(root(), nullptr, nullptr, true), EFI_SUCCESS);
  const auto paths = loadFilePaths();
  // There are two handles for PXE, over IPv4 and IPv6, and one for HTTP. The checks below depend
  // on this order.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], canonical(std::string(kMac) + "/IPv4(0.0.0.0)"));
  EXPECT_EQ(paths[1], canonical(std::string(kMac) + "/IPv6(::)"));
  // rfind with position 0 matches at the start or not at all, so this tests that the HTTP path
  // begins with the MAC and IPv4 nodes.
  EXPECT_EQ(paths[2].rfind(canonical(std::string(kMac) + "/IPv4(0.0.0.0)"), 0), 0u) << paths[2];
  EXPECT_NE(paths[2].find("Uri(http://boot.example/efi/boot(x64).efi)"), std::string::npos) << paths[2];

  // The image comes in two calls: its size, then the bytes.
  auto* loadFile = static_cast<EFI_LOAD_FILE_PROTOCOL*>(
      handles_.find(handles_.handlesWith(gEfiLoadFileProtocolGuid)[0], gEfiLoadFileProtocolGuid));
  // The path holds just an end node: the handle itself already stands for the file, so nothing is
  // left to name.
  auto end = endOfDevicePath();
  auto* endNode = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(end.data());
  UINTN size = 0;
  ASSERT_EQ(loadFile->LoadFile(loadFile, endNode, TRUE, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // More than two bytes are required because the signature check below reads the first two.
  ASSERT_GT(size, 2u);
  std::vector<uint8_t> image(size);
  ASSERT_EQ(loadFile->LoadFile(loadFile, endNode, TRUE, &size, image.data()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(image.data(), "MZ", 2), 0);
}

TEST_F(NetworkDevice, DriverNamesTheControllerAndLetsGoOfEverything) {
  build(fullPort());
  model_->connect(root(), nullptr, nullptr, true);
  EFI_HANDLE nic = nullptr;
  for (EFI_HANDLE handle : handles_.allHandles()) {
    auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles_.find(handle, gEfiDevicePathProtocolGuid));
    if (path != nullptr && devicePathToText(path, 4096) == canonical("PciRoot(0x0)/Pci(0x4,0x0)")) nic = handle;
  }
  ASSERT_NE(nic, nullptr);
  const auto drivers = model_->driversOf(nic);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(model_->childrenOf(nic).size(), 4u);  // the MAC handle and three boot files

  auto* names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(handles_.find(drivers[0], gEfiComponentName2ProtocolGuid));
  CHAR16* name = nullptr;
  // A null child asks for the name of the controller itself. With a child handle the driver
  // answers for its own children, such as the PXE handle, and refuses others, such as the root
  // bridge.
  ASSERT_EQ(names->GetControllerName(names, nic, nullptr, names->SupportedLanguages, &name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"QX Gigabit Ethernet");
  EFI_HANDLE pxe = handles_.handlesWith(gEfiLoadFileProtocolGuid)[0];
  ASSERT_EQ(names->GetControllerName(names, nic, pxe, names->SupportedLanguages, &name), EFI_SUCCESS);
  EXPECT_EQ(names->GetControllerName(names, nic, root(), names->SupportedLanguages, &name), EFI_UNSUPPORTED);

  ASSERT_EQ(model_->disconnect(nic, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(handles_.handlesWith(gEfiLoadFileProtocolGuid).empty());
  EXPECT_TRUE(model_->childrenOf(nic).empty());
  // Connecting the card again without recursion brings back all three boot files, so the driver
  // makes its children itself and the earlier stop left nothing in the way.
  ASSERT_EQ(model_->connect(nic, nullptr, nullptr, false), EFI_SUCCESS);
  EXPECT_EQ(handles_.handlesWith(gEfiLoadFileProtocolGuid).size(), 3u);
}

TEST_F(NetworkDevice, PortOffersOnlyWhatItsEntrySays) {
  // IPv6 has to be switched off explicitly: the full port does not mention it and still gets an
  // IPv6 handle. Without an HTTP image and URL there is no HTTP handle, which leaves PXE over
  // IPv4.
  build({{"type", "network-port"}, {"mac", "525400ABCDEF"}, {"pxe_image", "netboot"}, {"ipv6", false}});
  model_->connect(root(), nullptr, nullptr, true);
  EXPECT_EQ(loadFilePaths(), std::vector<std::string>{canonical(std::string(kMac) + "/IPv4(0.0.0.0)")});
}

TEST_F(NetworkDevice, WrongEntriesNameTheirPlace) {
  struct Case {
    nlohmann::json port;
    const char* where;
  };
  // The four mistakes are a MAC address that is too short, one with digits that are not
  // hexadecimal, an image name missing from the table and a URL with a control character. The
  // three indices in each path lead to the root bridge, the card and the port.
  const Case cases[] = {
      {{{"type", "network-port"}, {"mac", "52:54:00"}}, "$.devices[0].children[0].children[0].mac"},
      {{{"type", "network-port"}, {"mac", "52:54:00:AB:CD:XY"}}, "$.devices[0].children[0].children[0].mac"},
      {{{"type", "network-port"}, {"pxe_image", "absent"}}, "$.devices[0].children[0].children[0].pxe_image"},
      {{{"type", "network-port"}, {"http_image", "netboot"}, {"http_url", "http://a/\x01"}},
       "$.devices[0].children[0].children[0].http_url"},
  };
  for (const Case& c : cases) {
    try {
      build(c.port);
      // This line is reached only if the build did not throw. ADD_FAILURE does not end the test,
      // so the remaining cases still run.
      ADD_FAILURE() << c.port.dump();
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.path(), c.where) << error.what();
    }
  }
  try {
    model_ = buildMachineDevices(
        handles_, nullptr,
        nlohmann::json::parse(R"({"devices": [{"type": "pci-root-bridge", "children": [{"type": "network-port"}]}]})"),
        "/");
    ADD_FAILURE() << "a port on the root bridge";
  } catch (const DescriptionError& error) {
    // Here the port's place is wrong and not one of its values, so the path ends at the entry
    // itself.
    EXPECT_EQ(error.path(), "$.devices[0].children[0]") << error.what();
  }
}

}  // namespace
}  // namespace qx::host
