/*
 * Turns the JSON of a machine description into a MachineDescription and stops at the first mistake
 * with an error that says where it is. loadMachineDescription reads and parses the file, then
 * hands the document to parseMachineDescription, which moves it into the result and reads
 * everything from there. Each section has its own small parser working on a DescriptionNode.
 * Images are read before devices, because devices and their files refer to images by name and
 * those names are checked on the spot.
 */
#include "host/machine/MachineDescription.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "host/devices/DeviceNode.h"
#include "host/images/ImageBehaviour.h"
#include "host/machine/DescriptionPrecheck.h"
#include "host/machine/DescriptionValues.h"
#include "host/machine/DevicePathConflicts.h"

namespace qx::host {

namespace {

// The first of image, text and hex that is present decides the content, and a file with none of
// them is refused. An image is only checked by name here, so content stays empty for it.
FileDescription parseFile(const std::string& path, const DescriptionNode& node,
                          const std::map<std::string, ImageDescription>& images) {
  if (path.empty() || path[0] != '\\') node.fail("a file path starts with a backslash (\\EFI\\BOOT\\BOOTX64.EFI)");
  node.allowOnly({"image", "text", "hex"});
  FileDescription file;
  file.path = path;
  if (auto image = node.find("image")) {
    file.image = image->asString();
    if (!images.count(*file.image)) image->fail("no image \"" + *file.image + "\" in $.images");
  } else if (auto text = node.find("text")) {
    const std::string content = text->asString();
    // The bytes of the JSON string go in as they are, with no NUL or byte order mark added.
    file.content.assign(content.begin(), content.end());
  } else if (auto hex = node.find("hex")) {
    file.content = readHexBytes(*hex);
  } else {
    node.fail("a file needs \"image\", \"text\" or \"hex\"");
  }
  return file;
}

// allowOnly accepts the members of all three device types together; once the type is known, forbid
// refuses those the type has no use for, so the error lands on the stray member and names the
// type.
DeviceDescription parseDevice(const DescriptionNode& node, const std::filesystem::path& baseDirectory,
                              const std::map<std::string, ImageDescription>& images) {
  node.allowOnly({"name", "type", "device_path", "folder", "files", "image", "removable", "label"});
  DeviceDescription device;
  device.name = node.at("name").asString();
  device.devicePathText = node.at("device_path").asString();
  device.devicePath = readDevicePath(node.at("device_path"));
  if (auto removable = node.find("removable")) device.removable = removable->asBool();
  if (auto label = node.find("label")) device.label = label->asString();

  const DescriptionNode type = node.at("type");
  const std::string kind = type.asString();
  auto forbid = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (auto member = node.find(name)) member->fail("not used by a " + kind + " device");
    }
  };
  if (kind == "folder-volume") {
    device.kind = DeviceDescription::Kind::FolderVolume;
    forbid({"files", "image"});
    const DescriptionNode folder = node.at("folder");
    // Joining with an absolute folder drops baseDirectory, while a relative one is appended to it.
    // The error_code form of is_directory below does not throw, so a path that cannot be examined
    // is reported like a missing folder.
    device.folder = baseDirectory / folder.asString();
    std::error_code error;
    if (!std::filesystem::is_directory(device.folder, error)) {
      folder.fail("no folder " + device.folder.string());
    }
  } else if (kind == "memory-volume") {
    device.kind = DeviceDescription::Kind::MemoryVolume;
    forbid({"folder", "image"});
    if (auto files = node.find("files")) {
      for (auto& [path, file] : files->members()) device.files.push_back(parseFile(path, file, images));
    }
  } else if (kind == "load-file") {
    device.kind = DeviceDescription::Kind::LoadFile;
    forbid({"folder", "files"});
    const DescriptionNode image = node.at("image");
    device.image = image.asString();
    if (!images.count(device.image)) image.fail("no image \"" + device.image + "\" in $.images");
  } else {
    type.fail("unknown device type \"" + kind + "\" (known: folder-volume, memory-volume, load-file)");
  }
  return device;
}

// A PE header field given by one of its names or as a number.
uint16_t namedOrNumber(const DescriptionNode& node, const std::map<std::string, uint16_t>& names) {
  // A string that is not in names ends up at names.end() just like a number does, and both go on
  // to asUnsigned. "x64" gives 0x8664 from the table; the limit of 0xFFFF keeps the cast from
  // cutting a number short.
  auto known = node.isString() ? names.find(node.asString()) : names.end();
  return known != names.end() ? known->second : static_cast<uint16_t>(node.asUnsigned(0xFFFF));
}

ImageDescription parseImage(const std::string& name, const DescriptionNode& node) {
  node.allowOnly({"behaviour", "machine", "subsystem", "format", "hex"});
  ImageDescription image;
  image.name = name;
  if (auto behaviour = node.find("behaviour")) {
    if (!behaviour->isObject()) behaviour->fail("a behaviour is an object");
    // Checked now, so that a mistake is named at its place in the file
    // rather than found when the image is started.
    const ImageBehaviourParse parsed = imageBehaviourFromJson(behaviour->json());
    if (!parsed.behaviour) behaviour->fail(parsed.error);
    // What is kept is the JSON, not the parsed form; the parse above serves only as a check.
    image.behaviour = behaviour->json();
  }
  if (auto machine = node.find("machine")) {
    static const std::map<std::string, uint16_t> kMachines{{"x64", 0x8664}, {"ia32", 0x014C},    {"aarch64", 0xAA64},
                                                           {"arm", 0x01C2}, {"riscv64", 0x5064}, {"ebc", 0x0EBC}};
    image.machine = namedOrNumber(*machine, kMachines);
  }
  if (auto subsystem = node.find("subsystem")) {
    static const std::map<std::string, uint16_t> kSubsystems{
        {"application", 10}, {"boot-service-driver", 11}, {"runtime-driver", 12}};
    image.subsystem = namedOrNumber(*subsystem, kSubsystems);
  }
  if (auto format = node.find("format")) {
    const std::string text = format->asString();
    if (text != "pe32+" && text != "pe32") format->fail("the format is \"pe32+\" or \"pe32\"");
    image.pe32 = text == "pe32";
  }
  // Raw bytes already settle what the other members describe, so the two cannot be combined.
  // Without them, raw stays unset and the defaults of ImageDescription hold for whatever was not
  // given.
  if (auto hex = node.find("hex")) {
    for (const char* other : {"behaviour", "machine", "subsystem", "format"}) {
      if (node.find(other)) hex->fail(std::string("an image given as hex takes no \"") + other + "\"");
    }
    image.raw = readHexBytes(*hex);
  }
  return image;
}

HardwareDescription parseHardware(const DescriptionNode& node) {
  // "management_engine" and "spi_flash" are read by the chipset's
  // configuration window (host/platform/PchConfigWindow.h).
  node.allowOnly({"tpm", "cmos", "management_engine", "spi_flash", "rng"});
  HardwareDescription hardware;
  // The tpm declared in this condition is still in scope in the else branch, which therefore
  // handles a value that is present but no object. Both forms fill hardware.tpm, so a reader of
  // the interface need not care which was used.
  if (auto tpm = node.find("tpm"); tpm && tpm->isObject()) {
    hardware.tpmChip = tpm::parseTpmDescription(*tpm);
    hardware.tpm = hardware.tpmChip->interface;
  } else if (tpm) {
    hardware.tpm = tpm->asString();
    static const std::set<std::string> kKinds{"none", "tis", "fifo", "crb"};
    if (!kKinds.count(hardware.tpm)) tpm->fail("unknown TPM interface \"" + hardware.tpm + "\" (none, tis, fifo, crb)");
  }
  if (auto cmos = node.find("cmos")) {
    for (auto& [offset, value] : cmos->members()) {
      // Offsets are JSON member names and so arrive as text. The limit of 0xFF makes the cast to
      // the uint8_t key lossless; two keys that give the same offset share one entry, and the one
      // visited later stays.
      auto index = parseUnsigned(offset, 0xFF);
      if (!index) value.fail("a CMOS offset is a number from 0x00 to 0xFF");
      hardware.cmos[static_cast<uint8_t>(*index)] = static_cast<uint8_t>(value.asUnsigned(0xFF));
    }
  }
  if (auto rng = node.find("rng")) {
    rng->allowOnly({"seed"});
    if (auto seed = rng->find("seed")) hardware.rngSeed = seed->asUnsigned();
  }
  return hardware;
}

BootLimits parseLimits(const DescriptionNode& node) {
  node.allowOnly({"virtual_time_s", "service_calls"});
  BootLimits limits;
  // The limit is the largest number of seconds, 18446744073709, whose product with 1000000 still
  // fits in 64 bits, so the conversion to microseconds cannot wrap. A value of 60 is stored as
  // 60000000.
  if (auto seconds = node.find("virtual_time_s"))
    limits.virtualTimeUs = seconds->asUnsigned(UINT64_MAX / 1000000) * 1000000;
  if (auto calls = node.find("service_calls")) limits.serviceCalls = calls->asUnsigned();
  return limits;
}

}  // namespace

// Each round cuts the text before the next comma, trims spaces only (not tabs) and drops what is
// empty. "F2, ,Esc," gives "F2", then a blank that is dropped, then "Esc"; the last comma leaves
// an empty list, which ends the loop.
std::vector<std::string> splitKeyList(std::string_view list) {
  std::vector<std::string> keys;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view key = list.substr(0, comma);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (!key.empty()) keys.emplace_back(key);
    // Without this break the last key would repeat forever: npos + 1 wraps to 0, so remove_prefix
    // would remove nothing.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return keys;
}

MachineDescription parseMachineDescription(const nlohmann::json& json, const std::filesystem::path& baseDirectory) {
  // Before the document is copied: a copy recurses as deep as it nests.
  checkDescriptionDepth(json);
  // The explicit copy is a temporary and so picks the rvalue overload; passing json itself would
  // call this same function again without end.
  return parseMachineDescription(nlohmann::json(json), baseDirectory);
}

MachineDescription parseMachineDescription(nlohmann::json&& document, const std::filesystem::path& baseDirectory) {
  // Needed here too, since loadMachineDescription calls this overload directly.
  checkDescriptionDepth(document);
  MachineDescription machine;
  // From here on only machine.json may be read, as document has been moved from.
  machine.json = std::move(document);
  const nlohmann::json& json = machine.json;
  const DescriptionNode root(json);
  // "console", "dialogs", "smm", "platform_policy", "platform_services",
  // "post", "smbios", "legacy_bios" and "security" belong to the services
  // that read them when they are installed; the Machine reads them once
  // before it writes anything (precheckDescription).
  root.allowOnly({"name", "comment", "images", "devices", "variables", "settings", "keys", "hardware", "limits",
                  "console", "dialogs", "smm", "platform_policy", "platform_services", "post", "smbios", "legacy_bios",
                  "security", "initrd"});
  machine.baseDirectory = baseDirectory;
  machine.name = root.find("name") ? root.at("name").asString() : "unnamed machine";

  if (auto images = root.find("images")) {
    for (auto& [name, image] : images->members()) machine.images[name] = parseImage(name, image);
  }
  if (auto devices = root.find("devices")) {
    // Holds only the names of devices that reach parseDevice. The modelled ones are skipped before
    // that, so their names are not compared here.
    std::set<std::string> names;
    for (const DescriptionNode& device : devices->items()) {
      // Modelled hardware (PCI, disks, ...) is read by the device tree itself.
      if (auto type = device.find("type"); type && type->isString() && isModelledDeviceType(type->asString())) {
        continue;
      }
      machine.devices.push_back(parseDevice(device, baseDirectory, machine.images));
      if (!names.insert(machine.devices.back().name).second) device.at("name").fail("a second device of this name");
    }
  }
  if (auto variables = root.find("variables")) {
    for (const DescriptionNode& variable : variables->items())
      machine.variables.push_back(parseInitialVariable(variable));
  }
  if (auto settings = root.find("settings")) {
    for (auto& [key, value] : settings->members()) machine.settings.push_back(parseMachineSetting(key, value));
  }
  // Only the single-string form is split and trimmed; entries of a list are taken whole. Whether a
  // name is a real key is not checked here but by parseKeyScript when a Machine is built.
  if (auto keys = root.find("keys")) {
    if (keys->isString()) {
      machine.keys = splitKeyList(keys->asString());
    } else {
      for (const DescriptionNode& key : keys->items()) machine.keys.push_back(key.asString());
    }
  }
  if (auto hardware = root.find("hardware")) machine.hardware = parseHardware(*hardware);
  if (auto limits = root.find("limits")) machine.limits = parseLimits(*limits);
  if (auto initrd = root.find("initrd")) {
    std::filesystem::path file = initrd->asString();
    if (file.is_relative()) file = baseDirectory / file;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) initrd->fail("no file " + file.string());
    machine.initrd = file;
  }
  // Works on the document rather than on machine.devices, which lacks the modelled devices skipped
  // above.
  checkDevicePathConflicts(json);
  return machine;
}

MachineDescription loadMachineDescription(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DescriptionError(file.string(), "cannot open the machine description");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::parse_error& error) {
    throw DescriptionError(file.string(), std::string("not JSON: ") + error.what());
  }
  std::error_code ignored;
  // Made absolute so that folders found through it do not depend on a later change of the working
  // directory. For "machines/a.json" opened from /work the base is /work/machines.
  std::filesystem::path base = std::filesystem::absolute(file, ignored).parent_path();
  return parseMachineDescription(std::move(json), base);
}

}  // namespace qx::host
