/*
 * Turns the "security" section of a machine description into SecuritySettings. fromDescription()
 * goes through the section's members and lets small helpers read a status, a flag, a version or a
 * logo file. A service with settings of its own is present in the result when its member is, and
 * defaults fill in optional values that the member leaves out. Values that do not fit end in
 * fail() on the node concerned.
 */
#include "host/security/SecurityDescription.h"

#include "host/common/EfiStatusText.h"
#include "host/common/HostFile.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"

namespace qx::host::security {

namespace {

// Larger logo files are not what a flash holds.
constexpr std::uintmax_t kMaxLogoFileBytes = 64u << 20;

EFI_STATUS statusOf(const DescriptionNode& node) {
  std::optional<EFI_STATUS> status = parseStatus(node.asString());
  if (!status) node.fail("expected a status name such as EFI_SUCCESS");
  return *status;
}

bool optionalBool(const DescriptionNode& node, std::string_view key) {
  std::optional<DescriptionNode> member = node.find(key);
  return member ? member->asBool() : false;
}

// "1.2" splits at the first dot into major 1 and minor 2, while "12" has no dot, leaves both
// numbers unset and fails. Null comes first because it is a valid value here that is not a string.
VersionRecord versionOf(const DescriptionNode& node) {
  VersionRecord record;
  if (node.json().is_null()) {
    record.kind = VersionRecord::Kind::Null;
    return record;
  }
  const std::string text = node.asString();
  if (text == "past-buffer") {
    record.kind = VersionRecord::Kind::PastBuffer;
    return record;
  }
  const size_t dot = text.find('.');
  std::optional<uint64_t> major = dot == std::string::npos ? std::nullopt : parseUnsigned(text.substr(0, dot), 0xFFFF);
  std::optional<uint64_t> minor = dot == std::string::npos ? std::nullopt : parseUnsigned(text.substr(dot + 1), 0xFFFF);
  if (!major || !minor) node.fail("expected \"MAJOR.MINOR\", null or \"past-buffer\"");
  // The limit of 0xFFFF given to parseUnsigned makes these casts lossless.
  record.major = static_cast<uint16_t>(*major);
  record.minor = static_cast<uint16_t>(*minor);
  return record;
}

std::vector<uint8_t> readLogoFile(const DescriptionNode& node, const std::filesystem::path& baseDirectory) {
  // An absolute path in the description replaces baseDirectory, by the rule of the path operator.
  const std::filesystem::path path = baseDirectory / node.asString();
  std::optional<std::vector<uint8_t>> bytes = readHostFile(path, kMaxLogoFileBytes);
  if (!bytes) node.fail("cannot read " + path.string() + " (or larger than a logo file)");
  return *bytes;
}

}  // namespace

SecuritySettings SecuritySettings::fromDescription(const DescriptionNode& machine,
                                                   const std::filesystem::path& baseDirectory) {
  SecuritySettings settings;
  std::optional<DescriptionNode> section = machine.find("security");
  // Without the section the defaults stand, and those install no service.
  if (!section) return settings;
  if (!section->isObject()) section->fail("expected an object");
  section->allowOnly({"secure_boot_config", "firmware_version", "update_prologue", "boot_logo_provider", "boot_logo"});

  if (auto config = section->find("secure_boot_config")) {
    if (!config->isObject()) config->fail("expected an object");
    config->allowOnly({"request", "request_status", "member2"});
    SecureBootConfigSettings service;
    if (auto request = config->find("request")) service.request = static_cast<uint8_t>(request->asUnsigned(0xFF));
    if (auto status = config->find("request_status")) service.requestStatus = statusOf(*status);
    service.member2 = optionalBool(*config, "member2");
    // Setting the optional is what gets the service installed, even if the member was an empty
    // object.
    settings.secureBootConfig = service;
  }
  if (auto versions = section->find("firmware_version")) {
    if (!versions->isObject()) versions->fail("expected an object");
    versions->allowOnly({"status", "boot_block", "system"});
    FirmwareVersionSettings service;
    if (auto status = versions->find("status")) service.status = statusOf(*status);
    // Read with at() and not find(), since a firmware_version needs both records, even next to an
    // error status.
    service.bootBlock = versionOf(versions->at("boot_block"));
    service.system = versionOf(versions->at("system"));
    settings.firmwareVersion = service;
  }
  settings.updatePrologue = optionalBool(*section, "update_prologue");
  if (auto provider = section->find("boot_logo_provider")) {
    if (!provider->isObject()) provider->fail("expected an object");
    provider->allowOnly({"file", "hex", "status"});
    LogoProviderSettings service;
    // Without this check both would be read in turn and the hex bytes would silently replace the
    // file.
    if (provider->find("file") && provider->find("hex")) provider->fail("give \"file\" or \"hex\", not both");
    if (auto file = provider->find("file")) service.image = readLogoFile(*file, baseDirectory);
    if (auto hex = provider->find("hex")) service.image = readHexBytes(*hex);
    if (auto status = provider->find("status")) service.status = statusOf(*status);
    // Checked after status and image are read, as it depends on both. {"status": "EFI_NOT_FOUND"}
    // passes without an image, but {} fails, because the status defaults to EFI_SUCCESS.
    if (service.status == EFI_SUCCESS && service.image.empty())
      provider->fail("a provider that succeeds needs an image");
    settings.logoProvider = std::move(service);
  }
  settings.bootLogo = optionalBool(*section, "boot_logo");
  return settings;
}

}  // namespace qx::host::security
