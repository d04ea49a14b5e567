#pragma once
// Machines with real disks for scenario tests and benchmarks: GPT disk
// images with an EFI system partition made by the standard tools, a device
// tree of PCI storage controllers holding them, and power-ons of that
// machine with the platform services and the device tree installed and the
// driver's globals pointing at the firmware, as the runner sets them up
// before the driver's entry point runs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "tests/support/ScratchImage.h"

namespace qx::test {

// The EFI system partition every EspDisk holds: LBA 2048, 1 MiB, FAT12.
inline constexpr uint64_t kEspStartLba = 2048;
inline constexpr uint64_t kEspSizeLba = 2048;

// A 3 MiB GPT disk image with one EFI system partition whose unique
// partition GUID is `partitionGuid`, holding \EFI\BOOT. ok() is false (and
// error() says why) when a tool failed. With `espSizeLba` larger than
// kEspSizeLba the partition is that large (FAT32 from 64 MiB on) and the
// disk grows to hold it.
class EspDisk {
 public:
  explicit EspDisk(std::string partitionGuid, uint64_t espSizeLba = kEspSizeLba);
  uint64_t espSizeLba() const { return espSizeLba_; }

  bool ok() const { return ok_; }
  const std::string& error() const { return image_.lastOutput(); }
  const std::filesystem::path& path() const { return image_.path(); }
  const std::string& partitionGuid() const { return guid_; }

  // Copies the host file `source` onto the ESP as `target` ("::/EFI/BOOT/BOOTX64.EFI").
  bool copyFile(const std::filesystem::path& source, const std::string& target);

 private:
  ScratchImage image_;
  std::string guid_;
  uint64_t espSizeLba_;
  bool ok_ = false;
};

// A GPT partition GUID unique to `index`, for disks made in bulk.
std::string numberedPartitionGuid(unsigned index);

// A PCI storage controller at Pci(pciDevice,0) of a root bridge with one
// drive per image: "sata-disk" on ports 0.., "nvme-namespace" with
// namespace ids 1.., "scsi-disk" on targets 0... Each drive gets a model and
// serial of its own (`name` and its number).
nlohmann::json storageController(const std::string& diskType, unsigned pciDevice, const std::string& name,
                                 const std::vector<std::filesystem::path>& images, bool removable = false);
// A root bridge PciRoot(0x0) holding the controllers.
nlohmann::json pciRootBridge(nlohmann::json controllers);

class DiskMachine {
 public:
  // `devices` is the description's device tree; image paths are absolute.
  explicit DiskMachine(nlohmann::json devices);
  ~DiskMachine();
  DiskMachine(const DiskMachine&) = delete;
  DiskMachine& operator=(const DiskMachine&) = delete;

  host::Machine& machine() { return machine_; }

  // Ends the running power-on, if any, and starts a fresh one: a new boot
  // on the timeline, only the root bridges connected, the non-volatile
  // store as the last power-on left it.
  host::Firmware& powerOn();
  void powerOff();
  host::Firmware& firmware() { return *firmware_; }

  // Events of the running power-on with this kind, in order.
  std::vector<nlohmann::json> events(std::string_view kind);

 private:
  host::Machine machine_;
  std::optional<host::Firmware> firmware_;
};

}  // namespace qx::test
