/*
 * Indexes device paths as chains of nodes, so that a search can walk a source path once and meet
 * each indexed path that is a prefix of it. add hashes a path node by node and records the run of
 * bytes before each node; prefixesOf repeats that hashing on the source and follows the recorded
 * steps. The counts in steps_ and goOn_ let remove take back exactly what add put in.
 */
#include "host/core/DevicePathIndex.h"

#include <algorithm>
#include <span>

#include "host/common/LittleEndian.h"
#include "host/devicepath/DevicePath.h"

namespace qx::host {

namespace {

constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

// FNV-1a, continued over more bytes: a run's hash is built node by node.
uint64_t extendHash(uint64_t hash, const uint8_t* bytes, size_t size) {
  for (size_t index = 0; index < size; ++index) hash = (hash ^ bytes[index]) * 0x100000001B3ull;
  return hash;
}

}  // namespace

void DevicePathIndex::add(EFI_HANDLE handle, const void* path, size_t maxSize) {
  remove(handle);
  auto size = devicePathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), maxSize);
  if (!size) return;
  const auto* bytes = static_cast<const uint8_t*>(path);
  DevicePathCursor cursor(std::span(bytes, *size));
  Indexed indexed{Run{kHashStart, 0}, {}};
  for (;;) {
    DevicePathNode node;
    const auto step = cursor.next(node);
    // Nothing has been entered in the maps yet, so a malformed path leaves no partial entry
    // behind.
    if (step == DevicePathCursor::Step::Malformed) return;
    if (step == DevicePathCursor::Step::End || node.isEndOfInstance()) break;
    indexed.steps.push_back(Step{indexed.key, node.bytes.size()});
    indexed.key =
        Run{extendHash(indexed.key.hash, node.bytes.data(), node.bytes.size()), indexed.key.size + node.bytes.size()};
  }
  // A 12-byte node followed by a 6-byte one counts steps of length 12 after size 0 and length 6
  // after size 12, under a key of size 18.
  for (const Step& step : indexed.steps) {
    ++steps_[step];
    ++goOn_[step.before];
  }
  byKey_[indexed.key].push_back(handle);
  byHandle_.emplace(handle, std::move(indexed));
}

void DevicePathIndex::remove(EFI_HANDLE handle) {
  auto found = byHandle_.find(handle);
  if (found == byHandle_.end()) return;
  // These lookups rely on add having counted each step. The handle's record is erased last, as its
  // steps and key are read until then.
  for (const Step& step : found->second.steps) {
    auto counted = steps_.find(step);
    if (--counted->second == 0) steps_.erase(counted);
    auto going = goOn_.find(step.before);
    if (--going->second == 0) goOn_.erase(going);
  }
  auto keyed = byKey_.find(found->second.key);
  std::erase(keyed->second, handle);
  if (keyed->second.empty()) byKey_.erase(keyed);
  byHandle_.erase(found);
}

std::vector<DevicePathIndex::Prefix> DevicePathIndex::prefixesOf(const uint8_t* source) const {
  std::vector<Prefix> prefixes;
  Run run{kHashStart, 0};
  for (;;) {
    // The pointer leads into byKey_, so a later add or remove can change or destroy the list.
    if (auto keyed = byKey_.find(run); keyed != byKey_.end()) prefixes.push_back(Prefix{run.size, &keyed->second});
    // The node's length field is read only when some indexed path goes on
    // from here, and its bytes only when one has a node of that length here.
    if (!goOn_.contains(run)) break;
    const uint8_t* node = source + run.size;
    const size_t length = readLe16(node + 2);
    if (!steps_.contains(Step{run, length})) break;
    run = Run{extendHash(run.hash, node, length), run.size + length};
  }
  std::reverse(prefixes.begin(), prefixes.end());
  return prefixes;
}

}  // namespace qx::host
