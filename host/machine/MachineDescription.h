#pragma once
// A machine description (docs/machine-description.md) read and checked: the
// devices with their device paths, the images and what they do, the initial
// variables, the dynamic settings, the key script and the hardware.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <uefi/Base.h>
#include <nlohmann/json.hpp>

#include "host/machine/InitialVariable.h"
#include "host/machine/MachineSetting.h"
#include "host/tpm/TpmDescription.h"

namespace qx::host {

// An image the machine can load: a PE32+ file made when the machine powers
// on, whose behaviour says what StartImage does, or bytes given as they are.
struct ImageDescription {
  std::string name;
  uint16_t machine = 0x8664;                  // x64
  uint16_t subsystem = 10;                    // EFI application
  bool pe32 = false;                          // a 32-bit PE32 file instead of PE32+
  nlohmann::json behaviour{};                 // null: none (the image returns EFI_SUCCESS)
  std::optional<std::vector<uint8_t>> raw{};  // the file's bytes, when given as hex
};

struct FileDescription {
  std::string path;                  // "\EFI\BOOT\BOOTX64.EFI"
  std::optional<std::string> image;  // an entry of "images", built when the machine powers on
  std::vector<uint8_t> content;      // the bytes otherwise
};

struct DeviceDescription {
  enum class Kind { FolderVolume, MemoryVolume, LoadFile };
  std::string name;
  Kind kind = Kind::MemoryVolume;
  std::string devicePathText;
  std::vector<uint8_t> devicePath;
  std::filesystem::path folder;        // FolderVolume: absolute, resolved against the description's folder
  std::vector<FileDescription> files;  // MemoryVolume
  std::string image;                   // LoadFile: the image it hands out
  bool removable = false;
  std::string label;
};

struct HardwareDescription {
  // The TPM interface at 0xFED40000: "none" (the registers read 0xFF), "tis",
  // "fifo" or "crb".
  std::string tpm = "none";
  // The TPM chip behind it, when the description gives "tpm" as an object.
  std::optional<tpm::TpmDescription> tpmChip;
  // Initial bytes of the CMOS, by offset (0x00-0xFF standard and extended bank).
  std::map<uint8_t, uint8_t> cmos;
  // "rng": {"seed": N}: the random number generator gives the stream of that
  // seed; without it, the host's random bytes.
  std::optional<uint64_t> rngSeed;
};

// Bounds that end a runaway boot with the outcome "error".
struct BootLimits {
  uint64_t virtualTimeUs = 3600ull * 1000 * 1000;  // one hour of virtual time per power-on
  uint64_t serviceCalls = 10'000'000;              // firmware service calls per power-on
};

struct MachineDescription {
  std::string name;
  std::filesystem::path baseDirectory;  // where relative folders are found
  nlohmann::json json;                  // the description as written
  std::map<std::string, ImageDescription> images;
  std::vector<DeviceDescription> devices;
  std::vector<InitialVariable> variables;
  std::vector<MachineSetting> settings;
  std::vector<std::string> keys;  // the key script, one key name each
  HardwareDescription hardware;
  BootLimits limits;
  // "initrd": a host file served as Linux's initrd device (LoadFile2 on
  // VenMedia(5568E427-68FC-4F3D-AC74-CA555231CC68)); none when absent.
  std::optional<std::filesystem::path> initrd;
};

// Checks and reads a description. Relative folders are resolved against
// baseDirectory. Throws DescriptionError naming the JSON path of the first
// problem.
MachineDescription parseMachineDescription(const nlohmann::json& json, const std::filesystem::path& baseDirectory);
// The same, keeping the document itself rather than a copy of it.
MachineDescription parseMachineDescription(nlohmann::json&& json, const std::filesystem::path& baseDirectory);

// Reads the description in `file`. Throws DescriptionError for a file that
// cannot be read, is not JSON (with the line and column) or is not a valid
// description.
MachineDescription loadMachineDescription(const std::filesystem::path& file);

// Splits "Enter,F2, Esc" into key names (blank entries dropped).
std::vector<std::string> splitKeyList(std::string_view list);

}  // namespace qx::host
