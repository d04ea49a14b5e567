// The device-path text form in both directions. The first byte picks the
// direction; the rest is either a path's bytes (in a buffer of exactly their
// size, so any read past them is caught) or a text.
//   bytes -> text: never fails; a well-formed path reads back as its bytes.
//   text -> bytes: throws only std::invalid_argument; what it accepts prints
//                  as a text that reads back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"

namespace {

using qx::host::devicePathFromText;
using qx::host::devicePathToText;

void checkBytes(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
  std::copy(data, data + size, exact.get());
  const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(exact.get());
  const std::string text = devicePathToText(size == 0 ? nullptr : path, size);
  std::optional<size_t> pathSize = qx::host::devicePathSize(std::span<const uint8_t>(exact.get(), size));
  if (!pathSize) return;
  std::vector<uint8_t> readBack;
  try {
    readBack = devicePathFromText(text);
  } catch (const std::invalid_argument&) {
    std::abort();  // the text of a well-formed path must read back
  }
  if (readBack != std::vector<uint8_t>(exact.get(), exact.get() + *pathSize)) std::abort();
}

void checkText(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  try {
    bytes = devicePathFromText(text);
  } catch (const std::invalid_argument&) {
    return;
  }
  const std::string printed = devicePathToText(bytes);
  std::vector<uint8_t> again;
  try {
    again = devicePathFromText(printed);
  } catch (const std::invalid_argument&) {
    std::abort();
  }
  if (again != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    checkText(data + 1, size - 1);
  } else {
    checkBytes(data + 1, size - 1);
  }
  return 0;
}
