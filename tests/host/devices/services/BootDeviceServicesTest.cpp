/*
 * Checks the services that a machine description can add for choosing boot devices: filters for
 * device paths and volume labels, and marks on single drives. The filters are entries of their own
 * and can be located right after build(). The marks belong to a drive's entry, so they appear on
 * its handle after a connect and go away with it. The last test expects wrong entries to be
 * refused with their JSON path.
 */
#include <gtest/gtest.h>
#include <qx/BootDeviceServices.h>
#include <qx/BootMediaFilters.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/VirtualClock.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/HandlePaths.h"
#include "tests/support/ScratchImage.h"

namespace qx::host {
namespace {

class BootDeviceServices : public ::testing::Test {
 protected:
  void build(const std::string& devices) {
    model_ = buildMachineDevices(handles_, nullptr, nlohmann::json{{"devices", nlohmann::json::parse(devices)}}, "/");
    // Gives the handle database a way to ask the driver model for disconnects and connects. The
    // lambdas read model_ when they are called, so they use the model that is current at that
    // time.
    handles_.setDriverModelHooks({
        [this](EFI_HANDLE controller, EFI_HANDLE driver) { return model_->disconnect(controller, driver, nullptr); },
        [this](EFI_HANDLE controller) { model_->connect(controller, nullptr, nullptr, true); },
    });
  }
  void connectAll() {
    for (EFI_HANDLE root : handles_.handlesWith(gEfiPciRootBridgeIoProtocolGuid)) {
      model_->connect(root, nullptr, nullptr, true);
    }
  }
  EFI_HANDLE handleAt(const std::string& text) const { return test::handleAtPath(handles_, text); }

  // Each member is built from the one above it, so the declaration order has to stay; the model is
  // destroyed first, while its handles still exist.
  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  std::unique_ptr<DriverModel> model_;
};

TEST_F(BootDeviceServices, FiltersAnswerFromTheirEntries) {
  // The raw string needs the delimiter j because the device path in it ends with a parenthesis and
  // a quote, which would close a plain raw string.
  build(R"j([{"type": "boot-device-filter", "deny": ["PciRoot(0x0)/Pci(0x4,0x0)"]},
            {"type": "volume-label-filter", "exclude": ["recovery"]}])j");
  void* interface = nullptr;
  ASSERT_EQ(handles_.locateProtocol(&BootDeviceFilterProtocolGuid, nullptr, &interface), EFI_SUCCESS);
  auto* filter = static_cast<BOOT_DEVICE_FILTER_PROTOCOL*>(interface);
  struct Case {
    const char* path;
    BOOLEAN allowed;
  };
  // A denied path covers itself and everything below it. It is compared by whole nodes, so
  // function 1 of the same device, Pci(0x4,0x1), stays allowed.
  const Case cases[] = {
      {"PciRoot(0x0)/Pci(0x4,0x0)/MAC(525400ABCDEF,0x1)/IPv4(0.0.0.0)", FALSE},
      {"PciRoot(0x0)/Pci(0x4,0x0)", FALSE},
      {"PciRoot(0x0)/Pci(0x4,0x1)", TRUE},
      {"PciRoot(0x0)", TRUE},  // the denied device's parent stays
  };
  for (const Case& c : cases) {
    DevicePathBytes path = devicePathFromText(c.path);
    // Starts at the opposite of the expected answer, so a filter that returns success without
    // writing one fails the check.
    BOOLEAN allowed = !c.allowed;
    ASSERT_EQ(filter->IsAllowed(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), &allowed), EFI_SUCCESS);
    EXPECT_EQ(allowed, c.allowed) << c.path;
  }

  ASSERT_EQ(handles_.locateProtocol(&VolumeLabelFilterProtocolGuid, nullptr, &interface), EFI_SUCCESS);
  auto* labels = static_cast<VOLUME_LABEL_FILTER_PROTOCOL*>(interface);
  // The entry says "recovery", so this match shows that case is ignored. A null label is accepted
  // and counts as not excluded.
  EXPECT_TRUE(labels->IsExcluded(reinterpret_cast<const CHAR16*>(u"RECOVERY")));
  EXPECT_FALSE(labels->IsExcluded(reinterpret_cast<const CHAR16*>(u"ESP")));
  EXPECT_FALSE(labels->IsExcluded(nullptr));
}

TEST_F(BootDeviceServices, NoEntryNoFilter) {
  build("[]");
  void* interface = nullptr;
  // Without an entry the protocol is absent altogether; there is no filter that allows everything.
  EXPECT_EQ(handles_.locateProtocol(&BootDeviceFilterProtocolGuid, nullptr, &interface), EFI_NOT_FOUND);
  EXPECT_EQ(handles_.locateProtocol(&VolumeLabelFilterProtocolGuid, nullptr, &interface), EFI_NOT_FOUND);
}

TEST_F(BootDeviceServices, DescriptionAndExclusionAppearWithTheirHandles) {
  // 16 MiB are 32768 sectors of 512 bytes. With one sector per cluster that gives a cluster count
  // within the FAT16 range.
  qx::test::ScratchImage fat(16 * 1024 * 1024);
  ASSERT_TRUE(fat.format("-F 16 -s 1 -n RECOVERY")) << fat.lastOutput();
  // Both disks use the same image, so any difference between their handles comes from the extra
  // fields of the first entry. Device 31 appears as 0x1F in the paths below.
  build(R"([{"type": "pci-root-bridge", "children": [
      {"type": "pci", "device": 31, "function": 2, "class": "0x010601", "children": [
        {"type": "sata-disk", "port": 0, "image": ")" +
        fat.path().string() + R"(", "excluded_file_system": true,
         "boot_description": "Recovery Disk"},
        {"type": "sata-disk", "port": 1, "image": ")" +
        fat.path().string() + R"("}]}]}])");
  connectAll();
  EFI_HANDLE marked = handleAt("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EFI_HANDLE plain = handleAt("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)");
  ASSERT_NE(marked, nullptr);
  ASSERT_NE(plain, nullptr);
  // The image is formatted as a whole, without a partition table, so the file system sits on the
  // disk's own handle.
  ASSERT_TRUE(handles_.hasProtocol(marked, gEfiSimpleFileSystemProtocolGuid));
  EXPECT_TRUE(handles_.hasProtocol(marked, ExcludedFileSystemProtocolGuid));
  // The interface of this protocol is the text itself, a null-terminated UTF-16 string, and not a
  // structure.
  auto* text = static_cast<const char16_t*>(handles_.find(marked, BootDescriptionProtocolGuid));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Recovery Disk");
  EXPECT_FALSE(handles_.hasProtocol(plain, ExcludedFileSystemProtocolGuid));
  EXPECT_FALSE(handles_.hasProtocol(plain, BootDescriptionProtocolGuid));

  // Gone with the drive's handle, back with it.
  EFI_HANDLE sata = handleAt("PciRoot(0x0)/Pci(0x1F,0x2)");
  ASSERT_EQ(model_->disconnect(sata, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(handleAt("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"), nullptr);
  model_->connect(sata, nullptr, nullptr, true);
  // The handle is looked up again by path, because the one found earlier was removed by the
  // disconnect.
  marked = handleAt("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EXPECT_TRUE(handles_.hasProtocol(marked, ExcludedFileSystemProtocolGuid));
  EXPECT_TRUE(handles_.hasProtocol(marked, BootDescriptionProtocolGuid));
}

TEST_F(BootDeviceServices, WrongEntriesNameTheirPlace) {
  // The cases cover a deny entry that is no device path, a filter placed below a root bridge and a
  // description that is not a string. The reported path goes as deep as the mistake: to the list
  // element, the entry or the field.
  const std::pair<const char*, const char*> cases[] = {
      {R"j([{"type": "boot-device-filter", "deny": ["NotANode(1)"]}])j", "$.devices[0].deny[0]"},
      {R"([{"type": "pci-root-bridge", "children": [{"type": "volume-label-filter"}]}])", "$.devices[0].children[0]"},
      {R"([{"type": "pci-root-bridge", "boot_description": 7}])", "$.devices[0].boot_description"},
  };
  for (const auto& [json, where] : cases) {
    try {
      build(json);
      ADD_FAILURE() << json;
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.path(), where) << error.what();
    }
  }
}

}  // namespace
}  // namespace qx::host
