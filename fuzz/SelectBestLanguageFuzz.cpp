// SelectBestLanguage on arbitrary language strings: the input, split at its
// NUL bytes, gives the supported-language string and up to four candidates.
// A choice must be one whole supported tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/lib/PoolMemory.h"
#include "driver/ui/LanguageSelection.h"
#include "fuzz/FuzzSupport.h"

namespace {

using qx::fuzz::sharedFirmware;

bool isSupportedTag(const std::string& supported, const char* tag) {
  size_t start = 0;
  while (start <= supported.size()) {
    size_t end = supported.find(';', start);
    if (end == std::string::npos) end = supported.size();
    if (supported.compare(start, end - start, tag) == 0 && end > start) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sharedFirmware();  // the routine needs only its pool
  std::vector<std::string> parts(5);
  size_t part = 0;
  for (size_t i = 0; i < size && part < parts.size(); ++i) {
    if (data[i] == 0) {
      ++part;
    } else {
      parts[part] += static_cast<char>(data[i]);
    }
  }
  const char* c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<size_t>(i) < part ? parts[i + 1].c_str() : nullptr;
  CHAR8* chosen = SelectBestLanguage(parts[0].c_str(), c[0], c[1], c[2], c[3], nullptr);
  if (chosen != nullptr) {
    if (!isSupportedTag(parts[0], chosen)) std::abort();
    FreePool(chosen);
  }
  return 0;
}
