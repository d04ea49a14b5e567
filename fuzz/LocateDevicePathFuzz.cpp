// LocateDevicePath over arbitrary paths: the input makes up to four handles'
// device paths and then the path to search for, each in a buffer of exactly
// its size, so any read past one is caught. An installed path is well formed
// (its producer promises that): nodes of fuzzed type and data, of lengths 4
// to 11, where an end-of-instance node may come early, then the end node.
// The searched path is bytes as they come, then an end node and room for
// one more node (LocateDevicePath reads it as far as an installed path's
// nodes go, which a caller's path must allow). Whatever they are, the handle
// found must carry the protocol, and its path must begin, byte for byte, with
// the part of the search path it says it consumed; then the paths are
// uninstalled again, which empties the index.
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
    auto path = std::make_unique<std::vector<uint8_t>>();
    for (size_t nodes = input.byte() % 6; nodes > 0; nodes--) {
      const uint8_t type = input.byte() % 2 == 0 ? static_cast<uint8_t>(1 + input.byte() % 4) : 0x7F;
      const size_t length = 4 + input.byte() % 8;
      const uint8_t subType = type == 0x7F ? 0x01 : input.byte();
      path->insert(path->end(), {type, subType, static_cast<uint8_t>(length), 0});
      std::vector<uint8_t> data = input.take(length - 4);
      data.resize(length - 4);
      path->insert(path->end(), data.begin(), data.end());
    }
    path->insert(path->end(), {0x7F, 0xFF, 0x04, 0x00});
    paths.push_back(std::move(path));
    EFI_HANDLE handle = nullptr;
    void* installed = paths.back()->data();
    // Statuses dropped: a path refused is one handle fewer to find.
    (void)handles.installProtocol(&handle, gEfiDevicePathProtocolGuid, installed);
    if (handle != nullptr && (flags & 1) != 0) (void)handles.installProtocol(&handle, kMarker, &marker);
    if (handle != nullptr) made.push_back(handle);
  }
  std::vector<uint8_t> search = input.take(size);
  const size_t fuzzed = search.size();
  search.insert(search.end(), {0x7F, 0xFF, 0x04, 0x00});
  search.resize(search.size() + 12);
  if (fuzzed != 0) {
    auto* cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(search.data());
    EFI_HANDLE device = nullptr;
    if (handles.locateDevicePath(&kMarker, &cursor, &device) == EFI_SUCCESS) {
      const size_t consumed = reinterpret_cast<uint8_t*>(cursor) - search.data();
      check(consumed <= fuzzed + 4 && handles.find(device, kMarker) != nullptr);
      const auto* found = static_cast<const uint8_t*>(handles.find(device, gEfiDevicePathProtocolGuid));
      check(found != nullptr && std::memcmp(found, search.data(), consumed) == 0);
    }
  }
  for (EFI_HANDLE handle : made) {
    (void)handles.uninstallProtocol(handle, kMarker, &marker);
    for (const auto& path : paths) {
      (void)handles.uninstallProtocol(handle, gEfiDevicePathProtocolGuid, path->data());
    }
  }
  return 0;
}
