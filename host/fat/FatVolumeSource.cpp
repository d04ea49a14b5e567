/*
 * Serves path lookups, listings and whole-file reads from a FAT volume. A lookup walks down from
 * the root, reading one directory per component, and listing or reading a file repeats that walk
 * before touching the data. Results of a walk are not kept between calls. A status from the volume
 * is not passed on: it becomes an empty optional or an empty listing.
 */
#include "host/fat/FatVolumeSource.h"

#include <algorithm>

#include "host/storage/VolumePath.h"

namespace qx::host {
namespace {

VolumeEntry volumeEntry(const FatEntry& entry) {
  VolumeEntry out;
  out.name = entry.isRoot ? std::u16string() : entry.name;
  out.directory = entry.isDirectory();
  out.size = entry.size;
  out.modified = fatTimeToEfi(entry.writeDate, entry.writeTime);
  return out;
}

bool isDotEntry(const FatEntry& entry) { return entry.name == u"." || entry.name == u".."; }

}  // namespace

// No components gives the root itself. On failure, spelling may already hold the names matched so
// far.
std::optional<FatEntry> FatVolumeSource::entryOf(const std::vector<std::u16string>& components, Path* spelling) const {
  FatEntry current = volume_->root();
  std::vector<FatEntry> entries;
  for (const std::u16string& component : components) {
    if (!current.isDirectory() || EFI_ERROR(volume_->readDirectory(current, entries))) return std::nullopt;
    auto match = std::find_if(entries.begin(), entries.end(), [&](const FatEntry& entry) {
      // Without the dot test, a ".." component would match the on-disk entry and climb the tree.
      return !isDotEntry(entry) && sameVolumeName(entry.name, component);
    });
    if (match == entries.end()) return std::nullopt;
    // Copied, because the next readDirectory refills the vector that match points into.
    current = *match;
    if (spelling != nullptr) spelling->push_back(current.name);
  }
  return current;
}

std::optional<std::pair<VolumeSource::Path, VolumeEntry>> FatVolumeSource::resolve(
    const std::vector<std::u16string>& components) const {
  Path spelling;
  auto entry = entryOf(components, &spelling);
  if (!entry) return std::nullopt;
  return std::make_pair(std::move(spelling), volumeEntry(*entry));
}

std::vector<VolumeEntry> FatVolumeSource::list(const Path& directory) const {
  std::vector<VolumeEntry> listing;
  auto entry = entryOf(directory, nullptr);
  std::vector<FatEntry> entries;
  if (!entry || !entry->isDirectory() || EFI_ERROR(volume_->readDirectory(*entry, entries))) return listing;
  for (const FatEntry& child : entries) {
    if (!isDotEntry(child)) listing.push_back(volumeEntry(child));
  }
  return listing;
}

std::optional<std::vector<uint8_t>> FatVolumeSource::read(const Path& file) const {
  auto entry = entryOf(file, nullptr);
  if (!entry || entry->isDirectory()) return std::nullopt;
  std::vector<uint8_t> content(entry->size);
  size_t done = 0;
  // A short read fails as a whole, so a caller never gets a zero-filled tail.
  if (EFI_ERROR(volume_->readFile(*entry, 0, content, done)) || done != content.size()) return std::nullopt;
  return content;
}

uint64_t FatVolumeSource::totalBytes() const {
  const uint64_t free = volume_->freeBytes();
  // This is the space in use: 1000 clusters of 4096 bytes with 400 free give 2457600.
  return volume_->volumeBytes() > free ? volume_->volumeBytes() - free : 0;
}

}  // namespace qx::host
