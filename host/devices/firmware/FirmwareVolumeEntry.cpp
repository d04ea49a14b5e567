/*
 * Builds a firmware volume from a device entry of the machine description and publishes it on a
 * handle. makeFirmwareVolume checks each file object and turns its keys into sections, and
 * installFirmwareVolume then installs the volume's protocol with the device's path and node.
 * Faults in the description are reported at the node that caused them. The helpers rely on fail()
 * not returning, as they use the checked value straight after it.
 */
#include "host/devices/firmware/FirmwareVolumeEntry.h"

#include <fstream>
#include <map>

#include "host/common/GuidText.h"
#include "host/common/Ucs2Text.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/firmware/DescriptionImage.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"

namespace qx::host {
namespace {

EFI_GUID guidOf(const DescriptionNode& node) {
  auto guid = parseGuid(node.asString());
  if (!guid) node.fail("not a GUID");
  return *guid;
}

// A known name is tried first; anything else, including an unknown string, goes on to be read as a
// number of at most 0xFF.
EFI_FV_FILETYPE fileTypeOf(const DescriptionNode& node) {
  static const std::map<std::string, EFI_FV_FILETYPE> kTypes{
      {"raw", EFI_FV_FILETYPE_RAW},
      {"freeform", EFI_FV_FILETYPE_FREEFORM},
      {"driver", EFI_FV_FILETYPE_DRIVER},
      {"application", EFI_FV_FILETYPE_APPLICATION},
  };
  if (node.isString()) {
    if (auto known = kTypes.find(node.asString()); known != kTypes.end()) return known->second;
  }
  const uint64_t type = node.asUnsigned(0xFF);
  // This value is the wildcard in getNextFile, so a file carrying it could not be searched for by
  // its own type.
  if (type == EFI_FV_FILETYPE_ALL) node.fail("a file type is not 0");
  return static_cast<EFI_FV_FILETYPE>(type);
}

// The user-interface section holds the name as a NUL-terminated UCS-2 string.
std::vector<uint8_t> ucs2WithNull(const DescriptionNode& node) {
  auto text = fromUtf8(node.asString());
  if (!text) node.fail("not UTF-8 text");
  return ucs2BytesWithNull(*text);
}

// A file's raw section read from a file of the description's folder (a logo,
// an option ROM), straight into the buffer the section keeps.
FirmwareSection rawFileSection(const DescriptionNode& node, const std::filesystem::path& baseDirectory) {
  constexpr std::uintmax_t kMaxRawFileBytes = 16u << 20;  // a flash part holds no more
  const std::filesystem::path path = baseDirectory / node.asString();
  std::error_code error;
  // The error_code form keeps a missing file from throwing a filesystem exception, so the fault is
  // reported at this node.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) node.fail("cannot read " + path.string() + ": " + error.message());
  if (size > kMaxRawFileBytes) node.fail("larger than a firmware volume holds (16 MiB)");
  std::ifstream in(path, std::ios::binary);
  // Left uninitialised: the read fills every byte or the file is refused.
  std::shared_ptr<uint8_t[]> bytes = std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
  // One check covers both a file that did not open and one that ended before `size` bytes, for
  // example because it shrank after it was measured.
  if (!in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size))) {
    node.fail("cannot read " + path.string());
  }
  return FirmwareSection(EFI_SECTION_RAW, std::move(bytes), static_cast<size_t>(size));
}

}  // namespace

std::unique_ptr<FirmwareVolume> makeFirmwareVolume(const DeviceNode& device, const nlohmann::json& description,
                                                   const std::filesystem::path& baseDirectory,
                                                   FirmwareVolume::PoolSource pool, const ParsedImages* parsed) {
  const DescriptionNode entry(device.spec, device.where);
  std::vector<FirmwareFile> files;
  // Without "files" the volume is still made, just empty.
  if (auto list = entry.find("files")) {
    for (const DescriptionNode& item : list->items()) {
      if (!item.isObject()) item.fail("a file is an object");
      item.allowOnly({"guid", "type", "image", "ui", "raw", "raw_file"});
      FirmwareFile file{guidOf(item.at("guid")), EFI_FV_FILETYPE_APPLICATION, {}};
      // Lookups by GUID stop at the first match, so a second file of the same GUID could never be
      // read by name.
      for (const FirmwareFile& earlier : files) {
        if (earlier.name == file.name) item.at("guid").fail("a second file of this GUID");
      }
      if (auto type = item.find("type")) file.type = fileTypeOf(*type);
      // Sections are added in this fixed order, whatever the order of the keys in the description.
      // With both "raw" and "raw_file" given, "raw" is therefore RAW instance 0 and "raw_file" is
      // instance 1.
      if (auto image = item.find("image")) {
        file.sections.push_back({EFI_SECTION_PE32, sharedDescriptionImage(*image, description, baseDirectory, parsed)});
      }
      if (auto ui = item.find("ui")) file.sections.push_back({EFI_SECTION_USER_INTERFACE, ucs2WithNull(*ui)});
      if (auto raw = item.find("raw")) file.sections.push_back({EFI_SECTION_RAW, readHexBytes(*raw)});
      if (auto raw = item.find("raw_file")) file.sections.push_back(rawFileSection(*raw, baseDirectory));
      files.push_back(std::move(file));
    }
  }
  return std::make_unique<FirmwareVolume>(std::move(files), std::move(pool));
}

// The handle database receives pointers into `device` and `volume`, so both must outlive the
// installation and stay where they are.
void installFirmwareVolume(HandleDatabase& handles, DeviceNode& device, FirmwareVolume& volume) {
  // The path has to be stored before its data pointer is taken below, and changing device.path
  // later could leave the installed pointer dangling.
  device.path = childDevicePath(endOfDevicePath(), device.node);
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiDevicePathProtocolGuid, device.path.data()},
      {&gEfiFirmwareVolume2ProtocolGuid, volume.protocol()},
      {&kDeviceNodeProtocolGuid, &device},
  };
  if (EFI_ERROR(handles.installMultiple(&device.handle, protocols))) {
    throw DescriptionError(device.where, "a second device at this device path");
  }
}

}  // namespace qx::host
