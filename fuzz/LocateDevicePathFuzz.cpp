// LocateDevicePath over arbitrary paths: the input is cut into up to four
// handles' device paths and one path to search for, each in a buffer of
// exactly its size, so any read past one is caught. Whatever the bytes, the
// handle found must carry the protocol, and its path's first instance must
// be, byte for byte, the part of the search path it says it consumed; then
// the paths are uninstalled again, which empties the index.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/core/HandleDatabase.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::FuzzInput;

constexpr EFI_GUID kMarker = {0x6D1F2A44, 0x0B7E, 0x4C31, {0x9A, 0x5E, 0x12, 0x8B, 0x3C, 0x77, 0xD0, 0x42}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::HandleDatabase& handles = qx::fuzz::sharedFirmware().handles();
  FuzzInput input{data, size};
  const size_t count = input.byte() % 5;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> paths;
  std::vector<EFI_HANDLE> made;
  static int marker = 0;
  for (size_t index = 0; index < count; index++) {
    const uint8_t flags = input.byte();
    paths.push_back(std::make_unique<std::vector<uint8_t>>(input.take(input.byte())));
    EFI_HANDLE handle = nullptr;
    void* path = paths.back()->empty() ? nullptr : paths.back()->data();
    // Statuses dropped: a path refused is one handle fewer to find.
    (void)handles.installProtocol(&handle, gEfiDevicePathProtocolGuid, path);
    if (handle != nullptr && (flags & 1) != 0) (void)handles.installProtocol(&handle, kMarker, &marker);
    if (handle != nullptr) made.push_back(handle);
  }
  std::vector<uint8_t> search = input.take(size);
  if (!search.empty()) {
    auto* cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(search.data());
    EFI_HANDLE device = nullptr;
    if (handles.locateDevicePath(&kMarker, &cursor, &device) == EFI_SUCCESS) {
      const size_t consumed = reinterpret_cast<uint8_t*>(cursor) - search.data();
      check(consumed <= search.size() && handles.find(device, kMarker) != nullptr);
      const auto* found = static_cast<const uint8_t*>(handles.find(device, gEfiDevicePathProtocolGuid));
      check(found != nullptr && std::memcmp(found, search.data(), consumed) == 0);
    }
  }
  for (EFI_HANDLE handle : made) {
    (void)handles.uninstallProtocol(handle, kMarker, &marker);
    for (const auto& path : paths) {
      (void)handles.uninstallProtocol(handle, gEfiDevicePathProtocolGuid, path->empty() ? nullptr : path->data());
    }
  }
  return 0;
}
