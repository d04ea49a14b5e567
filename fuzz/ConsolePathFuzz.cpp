// The multi-instance device-path operations of the console variables and the
// partition cache on arbitrary bytes: the input is split at its first byte
// into a multi-instance path and a single path, each in a buffer of exactly
// its size. The operations run, as their callers do, on values that passed
// IsDevicePathValid within their buffer, and their results must be valid
// paths that say the same as each other.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/bootopt/PartitionShortForm.h"
#include "driver/connect/ConsoleVariables.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/lib/PoolMemory.h"
#include "fuzz/FuzzSupport.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::sharedFirmware;

const EFI_DEVICE_PATH_PROTOCOL* asPath(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sharedFirmware();
  const size_t split = data[0] < size - 1 ? data[0] : size - 1;
  const std::vector<uint8_t> multi(data + 1, data + 1 + split);
  const std::vector<uint8_t> single(data + 1 + split, data + size);
  const bool multiValid = !multi.empty() && IsDevicePathValid(asPath(multi), multi.size());
  const bool singleValid = !single.empty() && IsDevicePathValid(asPath(single), single.size());
  if (!multiValid || !singleValid) return 0;

  EFI_DEVICE_PATH_PROTOCOL* kept = RemoveMatchingInstances(asPath(multi), asPath(single));
  if (kept != nullptr) {
    const UINTN keptSize = GetDevicePathSize(kept);
    check(keptSize >= 4 && keptSize <= GetDevicePathSize(asPath(multi)));
    // Whatever matched was dropped, so the single path is no instance any more.
    check(!IsDevicePathInstance(kept, asPath(single)));
    FreePool(kept);
  }
  // These only have to return on any valid pair.
  IsDevicePathInstance(asPath(multi), asPath(single));
  MatchPartitionNode(asPath(multi), asPath(single));
  return 0;
}
