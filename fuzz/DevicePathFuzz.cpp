// Device-path operations on arbitrary bytes. The input is split in two at
// its first byte (a split point); each half sits in a buffer of exactly its
// size, so any read past it is caught. Validity is judged within those
// buffers; the operations that take no size run only on halves found valid,
// as their callers must, and their results are checked against each other.
// The second half also serves as a node of any Length it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/devicepath/DevicePathInstance.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/PoolMemory.h"
#include "fuzz/FuzzSupport.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::sharedFirmware;

const EFI_DEVICE_PATH_PROTOCOL* asPath(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

// Judged within the buffer and within smaller limits: a path valid within a
// limit stays valid within any larger one, and nothing fits in 3 bytes.
bool validWithin(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  const EFI_DEVICE_PATH_PROTOCOL* path = asPath(bytes);
  bool valid = IsDevicePathValid(path, bytes.size()) != FALSE;
  check(!IsDevicePathValid(path, 3));
  // A limit of 0 means none, so only non-zero smaller limits are tried.
  for (size_t smaller : {bytes.size() / 2, bytes.size() - 1}) {
    if (smaller > 0) check(!IsDevicePathValid(path, smaller) || valid);
  }
  return valid;
}

void exerciseValidPath(const std::vector<uint8_t>& bytes) {
  const EFI_DEVICE_PATH_PROTOCOL* path = asPath(bytes);
  UINTN size = GetDevicePathSize(path);
  check(size >= 4 && size <= bytes.size());
  check(IsDevicePathValid(path, size) && !IsDevicePathValid(path, size - 1));

  EFI_DEVICE_PATH_PROTOCOL* copy = DuplicateDevicePath(path);
  check(copy != nullptr && IsSameDevicePath(copy, path));
  HasUsbNode(path);
  HasWiFiNode(path);
  IsSataPortMultiplierPath(path);

  // The instances span the whole path, and each is a valid path of its own.
  EFI_DEVICE_PATH_PROTOCOL* cursor = copy;
  EFI_DEVICE_PATH_PROTOCOL* rebuilt = nullptr;
  UINTN covered = 0;
  UINTN instanceSize = 0;
  while (EFI_DEVICE_PATH_PROTOCOL* instance = GetNextDevicePathInstance(&cursor, &instanceSize)) {
    covered += instanceSize;
    check(IsDevicePathValid(instance, instanceSize));
    EFI_DEVICE_PATH_PROTOCOL* joined = AppendDevicePathInstance(rebuilt, instance);
    FreePool(rebuilt);
    FreePool(instance);
    rebuilt = joined;
  }
  check(covered == size);
  check(rebuilt != nullptr && GetDevicePathSize(rebuilt) <= size);
  FreePool(rebuilt);

  if (!IsDevicePathEnd(path)) {
    EFI_DEVICE_PATH_PROTOCOL* withNode = AppendDevicePathNode(path, path);
    check(withNode != nullptr && GetDevicePathSize(withNode) == size + DevicePathNodeLength(path));
    FreePool(withNode);
  }
  FreePool(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& firmware = sharedFirmware();
  if (size == 0) return 0;
  size_t split = 1 + (data[0] % size);
  std::vector<uint8_t> first(data + 1, data + split);
  std::vector<uint8_t> second(data + split, data + size);
  size_t buffersBefore = firmware.pool().outstanding().size();

  bool firstValid = validWithin(first);
  bool secondValid = validWithin(second);
  if (firstValid) exerciseValidPath(first);
  if (secondValid) exerciseValidPath(second);
  if (firstValid && secondValid) {
    const EFI_DEVICE_PATH_PROTOCOL* a = asPath(first);
    const EFI_DEVICE_PATH_PROTOCOL* b = asPath(second);
    EFI_DEVICE_PATH_PROTOCOL* joined = AppendDevicePath(a, b);
    check(joined != nullptr && GetDevicePathSize(joined) == GetDevicePathSize(a) + GetDevicePathSize(b) - 4);
    FreePool(joined);
    EFI_DEVICE_PATH_PROTOCOL* instances = AppendDevicePathInstance(a, b);
    check(instances != nullptr && GetDevicePathSize(instances) == GetDevicePathSize(a) + GetDevicePathSize(b));
    FreePool(instances);
    IsSameDevicePath(a, b);
  }
  // Any node whose Length bytes are there may be appended: the result is
  // NULL or a valid path that grew by exactly that node.
  if (second.size() >= 4 && DevicePathNodeLength(asPath(second)) <= second.size()) {
    const EFI_DEVICE_PATH_PROTOCOL* base = firstValid ? asPath(first) : nullptr;
    UINTN baseSize = firstValid ? GetDevicePathSize(base) : 4;
    EFI_DEVICE_PATH_PROTOCOL* withNode = AppendDevicePathNode(base, asPath(second));
    if (withNode != nullptr) {
      UINTN grown = GetDevicePathSize(withNode);
      check(grown == baseSize + DevicePathNodeLength(asPath(second)) ||
            (grown == baseSize && IsDevicePathEnd(asPath(second))));
    }
    FreePool(withNode);
  }
  check(firmware.pool().outstanding().size() == buffersBefore);
  return 0;
}
