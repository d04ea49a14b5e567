// The reader of efivarfs files, as a store directory or a dump of a real
// machine's efivars holds them. The first byte is the length of the file
// name; the name follows, then the file's contents. Whatever is accepted
// must write back as the same name and bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/variables/EfivarfsFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t nameLength = std::min<size_t>(data[0], size - 1);
  const std::string_view fileName(reinterpret_cast<const char*>(data + 1), nameLength);
  const std::vector<uint8_t> contents(data + 1 + nameLength, data + size);

  if (std::optional<qx::host::VariableId> id = qx::host::parseEfivarfsFileName(fileName)) {
    std::optional<std::string> written = qx::host::efivarfsFileName(id->name, id->guid);
    if (written) {
      std::optional<qx::host::VariableId> again = qx::host::parseEfivarfsFileName(*written);
      if (!again || again->name != id->name || std::memcmp(&again->guid, &id->guid, sizeof id->guid) != 0) {
        std::abort();
      }
    }
  }

  std::string error;
  if (std::optional<qx::host::EfivarfsContents> decoded = qx::host::decodeEfivarfsContents(contents, error)) {
    if (qx::host::encodeEfivarfsContents(decoded->attributes, decoded->data) != contents) std::abort();
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
