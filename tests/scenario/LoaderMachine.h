#pragma once
// Machine descriptions for whole boots of real OS loaders: a GPT disk with
// an EFI system partition on a SATA controller, a display whose graphics
// output is the console (ConOut), and one boot option, Boot0001, for a file
// on the partition, the only option the setup program lets boot.

#include <string>

#include <nlohmann/json.hpp>

#include "tests/scenario/DiskMachine.h"

namespace qx::test {

struct LoaderOption {
  std::string file;          // on the ESP, "\\EFI\\BOOT\\loader.efi"
  std::string optionalText;  // the option's optional data, UCS-2; none when empty
};

// The description; `disk` must outlive the machine made from it.
nlohmann::json loaderMachine(const EspDisk& disk, const LoaderOption& option);

// The device path text the firmware prints for the option's file.
std::string loaderPathText(const EspDisk& disk, const LoaderOption& option);

}  // namespace qx::test
