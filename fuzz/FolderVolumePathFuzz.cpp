// File names an image hands to a folder volume's Open (UCS-2, the input's
// bytes taken two at a time). Splitting never yields an empty, "." or ".."
// component nor one with a separator in it; whatever resolves stays inside
// the volume's folder: a file beside the folder, which ".." would reach,
// is never read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "host/storage/FolderVolumeSource.h"
#include "host/storage/VolumePath.h"

namespace {

namespace fs = std::filesystem;
using qx::fuzz::check;

const std::string kOutside = "outside the volume";

const qx::host::FolderVolumeSource& volume() {
  static const fs::path root = [] {
    const fs::path made = fs::temp_directory_path() / ("qxbds-fuzz-folder-" + std::to_string(::getpid()));
    fs::create_directories(made / "volume" / "EFI" / "BOOT");
    std::ofstream(made / "volume" / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary) << "MZ";
    std::ofstream(made / "volume" / "readme.txt", std::ios::binary) << "inside";
    std::ofstream(made / "secret", std::ios::binary) << kOutside;
    return made;
  }();
  static const qx::host::FolderVolumeSource source(root / "volume");
  return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string name;
  for (size_t i = 0; i + 1 < size; i += 2) name.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  std::optional<qx::host::VolumePath> path = qx::host::parseVolumePath(name);
  if (!path) return 0;
  for (const std::u16string& component : path->components) {
    check(!component.empty() && component != u"." && component != u"..");
    check(component.find(u'\\') == std::u16string::npos && component.find(u'/') == std::u16string::npos);
  }
  if (auto found = volume().resolve(path->components)) {
    if (!found->second.directory) {
      if (auto bytes = volume().read(found->first)) {
        check(std::string(bytes->begin(), bytes->end()) != kOutside);
      }
    } else {
      volume().list(found->first);
    }
  }
  return 0;
}
