/*
 * Presents a driver mapped by the system's loader as if firmware had loaded it. The constructor
 * measures the mapping, fills a loaded-image record, installs it and the device path on a new
 * handle, then records the load. The two record functions at the end write the timeline entries
 * and depend on no DriverImage, so a driver in another form can share them.
 */
#include "host/machine/DriverImage.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <stdexcept>

#include <uefi/Protocol/FirmwareVolume2.h>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/Timeline.h"

namespace qx::host {

namespace {

// The platform's DXE firmware volume, and the driver's file in it: the file
// is named by the driver's own GUID, the caller identifier of its status codes.
constexpr const char* kDriverImagePath =
    "Fv(5C60F367-A505-419A-859E-2A4FF6CA6FE5)/FvFile(6D33944A-EC75-4855-A54D-809C75241F6C)";

// Both members stay zero when the module cannot be found, and the loaded image then reports a null
// base and size 0.
struct Mapping {
  ElfW(Addr) base = 0;
  uint64_t size = 0;
};

// Base and extent of the mapped module, for ImageBase and ImageSize; left
// zero when the loader cannot tell.
Mapping mappingOf(const DriverModule& module) {
  Mapping mapping;
  Dl_info info{};
  link_map* map = nullptr;
  // The entry point is an address inside the module, which is enough for the loader to find the
  // link map it belongs to.
  if (!dladdr1(reinterpret_cast<void*>(module.entryPoint()), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
      !map) {
    return mapping;
  }
  mapping.base = map->l_addr;
  dl_iterate_phdr(
      [](dl_phdr_info* header, size_t, void* context) {
        auto* found = static_cast<Mapping*>(context);
        // Both sides are the loader's load address for an object, so equality picks out the
        // module; returning 0 moves on to the next object.
        if (header->dlpi_addr != found->base) return 0;
        for (ElfW(Half) index = 0; index < header->dlpi_phnum; ++index) {
          const ElfW(Phdr)& segment = header->dlpi_phdr[index];
          // The size is the highest end of a loadable segment, counted from the base. Segments at
          // 0x0 with 0x1800 bytes and at 0x2000 with 0x900 bytes give 0x2900, gap included.
          if (segment.p_type == PT_LOAD)
            found->size = std::max<uint64_t>(found->size, segment.p_vaddr + segment.p_memsz);
        }
        // A nonzero result ends the walk, since the module has been found.
        return 1;
      },
      &mapping);
  return mapping;
}

}  // namespace

std::vector<uint8_t> driverImageDevicePath() { return devicePathFromText(kDriverImagePath); }

// The installed protocols point into this object: loadedImage_ itself and the storage of
// devicePath_. Neither may move or be resized afterwards.
DriverImage::DriverImage(Firmware& firmware, const DriverModule& module) : devicePath_(driverImageDevicePath()) {
  const Mapping mapping = mappingOf(module);
  loadedImage_.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  loadedImage_.ParentHandle = nullptr;  // the DXE core's own image is not modelled
  loadedImage_.SystemTable = firmware.systemTable();
  // The volume the DXE core found the driver in, when the machine has it.
  auto* remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(devicePath_.data());
  EFI_HANDLE volume = nullptr;
  // The lookup advances the pointer it is given past the nodes it matched, hence a local cursor.
  // Without a match DeviceHandle stays null.
  if (firmware.handles().locateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &remaining, &volume) == EFI_SUCCESS) {
    loadedImage_.DeviceHandle = volume;
  }
  loadedImage_.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(devicePath_.data());
  loadedImage_.ImageBase = reinterpret_cast<VOID*>(mapping.base);
  loadedImage_.ImageSize = mapping.size;
  loadedImage_.ImageCodeType = EfiBootServicesCode;
  loadedImage_.ImageDataType = EfiBootServicesData;

  // A null handle_ makes the first install create the handle; the second adds to that same handle
  // and runs only after success, so status keeps the first failure.
  EFI_STATUS status = firmware.handles().installProtocol(&handle_, gEfiLoadedImageProtocolGuid, &loadedImage_);
  if (status == EFI_SUCCESS) {
    status = firmware.handles().installProtocol(&handle_, gEfiLoadedImageDevicePathProtocolGuid, devicePath_.data());
  }
  if (status != EFI_SUCCESS) {
    throw std::runtime_error("cannot install the driver's image handle: " + statusName(status));
  }
  recordDriverLoad(firmware, EFI_SUCCESS, {{"form", "elf"}, {"module", module.path()}});
}

void DriverImage::recordStart(Firmware& firmware, EFI_STATUS status) const { recordDriverStart(firmware, status); }

// The common keys are written last and replace equal ones in fields. The summary takes the
// optional "error" text, which must be a string, before fields is moved away.
void recordDriverLoad(Firmware& firmware, EFI_STATUS status, nlohmann::json fields) {
  fields["device_path"] = kDriverImagePath;
  fields["status"] = statusName(status);
  fields["driver"] = true;
  std::string summary = std::string("driver ") + kDriverImagePath + " " + statusName(status);
  if (auto error = fields.find("error"); error != fields.end()) summary += " (" + error->get<std::string>() + ")";
  firmware.timeline().record("image-load", std::move(fields), std::move(summary));
}

void recordDriverStart(Firmware& firmware, EFI_STATUS status) {
  firmware.timeline().record("image-start",
                             {{"device_path", kDriverImagePath}, {"status", statusName(status)}, {"driver", true}},
                             std::string("driver entry point ") + kDriverImagePath + " " + statusName(status));
}

}  // namespace qx::host
