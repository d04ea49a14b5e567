// The store folder reader: a folder someone else filled (efibootmgr, a copy
// of a real machine's efivars, a crash) holds any names and contents. The
// input is read as files: per file a name length (1 byte), the name, a
// contents length (2 bytes, little-endian) and the contents; what is left
// of the input after the last file is ignored. Opening the folder with a
// small capacity must load it or refuse it with a message, never crash;
// every variable loaded must be what its file holds, and a write and an
// erase must then work and touch no other file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "fuzz/FuzzSupport.h"
#include "host/variables/EfivarfsFormat.h"
#include "host/variables/EfivarfsVariableStore.h"

namespace {

namespace fs = std::filesystem;
using qx::fuzz::check;

constexpr size_t kCapacity = 4096;
constexpr EFI_GUID kProbeGuid{0x0FA2A9F1, 0x6D58, 0x4F43, {0x9E, 0x1B, 0x52, 0x77, 0x3D, 0x11, 0x0C, 0x42}};

const fs::path& folder() {
  static const fs::path path = fs::temp_directory_path() / ("qxbds-fuzz-store-" + std::to_string(::getpid()));
  return path;
}

// A name the file system can carry: no slash, no NUL, not "." or "..".
std::string fileNameFrom(const uint8_t* bytes, size_t length) {
  std::string name(reinterpret_cast<const char*>(bytes), length);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "x" + name;
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
  fs::create_directories(folder());
  size_t offset = 0;
  while (offset < size) {
    const size_t nameLength = data[offset++];
    if (nameLength == 0 || offset + nameLength + 2 > size) break;
    const std::string name = fileNameFrom(data + offset, nameLength);
    offset += nameLength;
    const size_t length = std::min<size_t>(data[offset] | data[offset + 1] << 8, size - offset - 2);
    offset += 2;
    std::ofstream(folder() / name, std::ios::binary).write(reinterpret_cast<const char*>(data + offset), length);
    offset += length;
  }

  try {
    qx::host::EfivarfsVariableStore store(folder(), kCapacity);
    check(store.usedBytes() <= kCapacity);
    for (const auto& [id, variable] : store.variables().entries()) {
      if (variable.unreadable) continue;
      const std::optional<std::string> canonical = qx::host::efivarfsFileName(id.name, id.guid);
      if (!canonical || !fs::exists(folder() / *canonical)) continue;  // read under an upper-case GUID
      std::ifstream file(folder() / *canonical, std::ios::binary);
      const std::vector<uint8_t> contents((std::istreambuf_iterator<char>(file)), {});
      const std::vector<uint8_t> expected = qx::host::encodeEfivarfsContents(variable.attributes, variable.data);
      // A file with the append bit set loads without it.
      check(contents.size() == expected.size() &&
            std::equal(contents.begin() + 4, contents.end(), expected.begin() + 4));
    }
    const size_t entries = std::distance(fs::directory_iterator(folder()), fs::directory_iterator());
    if (store.write({u"QxFuzzProbe", kProbeGuid, 7, {1}}) == EFI_SUCCESS) {
      check(store.erase(u"QxFuzzProbe", kProbeGuid) == EFI_SUCCESS);
    }
    check(static_cast<size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator())) == entries);
  } catch (const std::runtime_error&) {
    // Over capacity, or a folder that cannot be listed: refused with a message.
  }
  return 0;
}
