/*
 * Builds GPT disk images by running partitioning and FAT tools, describes them as JSON device
 * trees, and powers a machine made from such a tree on and off. An image's path goes into
 * storageController, its result into pciRootBridge, and that into DiskMachine. The machine
 * outlives each power-on, while the firmware is rebuilt every time. The timeline's clock and the
 * driver's globals point into that firmware, so they are set after it exists and cleared before it
 * goes.
 */
#include "tests/scenario/DiskMachine.h"

#include <algorithm>
#include <cstdio>

#include "driver/lib/DriverGlobals.h"
#include "host/devices/DeviceInstaller.h"
#include "host/images/ImageService.h"
#include "host/machine/DriverImage.h"
#include "host/platform/PlatformServices.h"
#include "tests/support/TimelineEvents.h"

namespace qx::test {
namespace {

constexpr uint64_t kDiskBytes = 3 * 1024 * 1024;

struct Bus {
  const char* diskType;
  const char* classCode;
  const char* addressKey;
  unsigned firstAddress;
};
constexpr Bus kBuses[] = {
    {"sata-disk", "0x010601", "port", 0},
    {"nvme-namespace", "0x010802", "namespace_id", 1},
    {"scsi-disk", "0x010000", "target", 0},
};

}  // namespace

// The 2048 sectors after the partition leave room for the backup GPT at the disk's end. The
// default size gives (2048 + 2048 + 2048) * 512 = 3 MiB, exactly the minimum. The tools run in
// order and stop at the first failure, so error() reports the one that failed.
EspDisk::EspDisk(std::string partitionGuid, uint64_t espSizeLba)
    : image_(std::max(kDiskBytes, (kEspStartLba + espSizeLba + 2048) * 512)),
      guid_(std::move(partitionGuid)),
      espSizeLba_(espSizeLba) {
  // mkfs.fat counts its size in 1 KiB blocks, hence the halved sector count below, and its offset
  // in sectors; mtools takes the offset after @@ in bytes, 2048 * 512 = 1048576.
  const char* fatBits = espSizeLba >= 64 * 2048 ? "32" : espSizeLba > kEspSizeLba ? "16" : "12";
  // sfdisk writes a GPT in milliseconds, where sgdisk syncs for a second.
  ok_ =
      image_.run("printf 'label: gpt\\nstart=" + std::to_string(kEspStartLba) + ", size=" + std::to_string(espSizeLba) +
                 ", type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=" + guid_ + "\\n' | sfdisk -q {}") &&
      image_.run(std::string("mkfs.fat -F ") + fatBits + " -n ESP --offset " + std::to_string(kEspStartLba) + " {} " +
                 std::to_string(espSizeLba / 2) + " >/dev/null") &&
      image_.run("mmd -i {}@@" + std::to_string(kEspStartLba * 512) + " ::/EFI ::/EFI/BOOT");
}

bool EspDisk::copyFile(const std::filesystem::path& source, const std::string& target) {
  return image_.run("mcopy -o -i {}@@" + std::to_string(kEspStartLba * 512) + " '" + source.string() + "' '" + target +
                    "'");
}

std::string numberedPartitionGuid(unsigned index) {
  // 36 characters and the terminator; index 10 ends in 00000000000A.
  char text[37];
  std::snprintf(text, sizeof text, "0A1B2C3D-5E6F-4A70-8B90-%012X", index);
  return text;
}

nlohmann::json storageController(const std::string& diskType, unsigned pciDevice, const std::string& name,
                                 const std::vector<std::filesystem::path>& images, bool removable) {
  const Bus* bus = nullptr;
  for (const Bus& candidate : kBuses) {
    if (diskType == candidate.diskType) bus = &candidate;
  }
  // An unknown type throws here, before bus is dereferenced.
  if (bus == nullptr) throw std::invalid_argument("no storage bus for \"" + diskType + "\"");
  nlohmann::json drives = nlohmann::json::array();
  for (unsigned i = 0; i < images.size(); ++i) {
    const std::string number = std::to_string(i);
    // The third NVMe image gets namespace_id 1 + 2 = 3, but a disk number of 2 in its model and
    // serial.
    drives.push_back({{"type", diskType},
                      {bus->addressKey, bus->firstAddress + i},
                      {"image", images[i].string()},
                      {"model", name + " Disk " + number},
                      {"serial", name + "-S" + number},
                      {"removable", removable}});
  }
  return {{"type", "pci"},           {"name", name},      {"device", pciDevice}, {"function", 0u},
          {"class", bus->classCode}, {"children", drives}};
}

nlohmann::json pciRootBridge(nlohmann::json controllers) {
  return {{"type", "pci-root-bridge"}, {"name", "pci0"}, {"uid", 0u}, {"children", std::move(controllers)}};
}

DiskMachine::DiskMachine(nlohmann::json devices)
    : machine_([&devices] {
        host::MachineDescription description;
        description.name = "disk machine";
        description.baseDirectory = "/";
        description.json = {{"devices", std::move(devices)}};
        return description;
      }()) {}

DiskMachine::~DiskMachine() { powerOff(); }

host::Firmware& DiskMachine::powerOn() {
  powerOff();
  machine_.timeline().beginBoot();
  firmware_.emplace(machine_);
  machine_.timeline().setClock(&firmware_->clock());
  host::installPlatformServices(*firmware_, machine_);
  host::installDevices(*firmware_, machine_);
  // Gives the driver's globals an image handle without running a driver: this entry point only
  // returns success.
  EFI_HANDLE image = firmware_->images().registerNativeImage(
      host::driverImageDevicePath(), [](EFI_HANDLE, EFI_SYSTEM_TABLE*) -> EFI_STATUS { return EFI_SUCCESS; });
  InitializeDriverGlobals(image, firmware_->systemTable());
  return *firmware_;
}

void DiskMachine::powerOff() {
  if (!firmware_) return;
  // No driver code may reach a firmware that is gone.
  InitializeDriverGlobals(nullptr, nullptr);
  // The clock belongs to the firmware, so the timeline must drop it before the reset.
  machine_.timeline().setClock(nullptr);
  firmware_.reset();
}

std::vector<nlohmann::json> DiskMachine::events(std::string_view kind) {
  return lastBootEvents(machine_.timeline(), kind);
}

}  // namespace qx::test
