/*
 * Presents a host folder as a volume's tree, looking at the disk anew on each call instead of
 * caching it. resolve, list and read all go through locate, which descends one component at a
 * time; children lists a host directory and describe decides whether an entry is shown and where
 * it really lies. What describe rejects is therefore neither listed nor opened.
 */
#include "host/storage/FolderVolumeSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "host/common/CalendarTime.h"
#include "host/common/Ucs2Text.h"
#include "host/storage/VolumePath.h"

namespace qx::host {

namespace fs = std::filesystem;

namespace {

// A walk of the whole folder stops here, so a huge tree cannot stall a boot.
constexpr size_t kMaxWalkEntries = 100000;

EFI_TIME modificationTime(const fs::path& path) {
  struct stat info {};
  // An entry that cannot be examined gets the epoch as its time, so a listing does not fail over a
  // timestamp.
  if (::stat(path.c_str(), &info) != 0) return fromEpochSeconds(0);
  return fromEpochSeconds(static_cast<int64_t>(info.st_mtime));
}

}  // namespace

FolderVolumeSource::FolderVolumeSource(const fs::path& folder) {
  std::error_code error;
  // The root must be canonical because isInside compares it with canonical link targets. The
  // error_code overload lets a missing folder reach the throw below with its reason.
  root_ = fs::canonical(folder, error);
  if (error || !fs::is_directory(root_, error)) {
    throw std::runtime_error("cannot use " + folder.string() +
                             " as a volume: " + (error ? error.message() : "not a directory"));
  }
}

bool FolderVolumeSource::isInside(const fs::path& canonical) const {
  // Compares whole path components, not characters. With root /srv/vol, /srv/vol/a uses up the
  // root and is inside, while /srv/volume differs at the last root component and is not.
  auto [rootEnd, pathEnd] = std::mismatch(root_.begin(), root_.end(), canonical.begin(), canonical.end());
  return rootEnd == root_.end();
}

std::optional<FolderVolumeSource::Child> FolderVolumeSource::describe(const fs::directory_entry& entry) const {
  std::optional<std::u16string> name = fromUtf8(entry.path().filename().string());
  if (!name) return std::nullopt;  // no UCS-2 name can reach it
  std::error_code error;
  fs::path target = entry.path();
  if (entry.is_symlink(error)) {
    // A dangling or looping link fails here and stays hidden. An accepted link keeps its own name
    // in the volume, while hostPath, size and time come from its target.
    target = fs::canonical(entry.path(), error);
    if (error || !isInside(target)) return std::nullopt;
  }
  const fs::file_status status = fs::status(target, error);
  if (error) return std::nullopt;
  Child child;
  child.entry.name = std::move(*name);
  child.hostPath = target;
  if (fs::is_directory(status)) {
    child.entry.directory = true;
  } else if (fs::is_regular_file(status)) {
    child.entry.size = fs::file_size(target, error);
    if (error) return std::nullopt;
  } else {
    return std::nullopt;  // devices, FIFOs and sockets are no files of a volume
  }
  child.entry.modified = modificationTime(target);
  return child;
}

std::vector<FolderVolumeSource::Child> FolderVolumeSource::children(const fs::path& directory) const {
  std::vector<Child> found;
  std::error_code error;
  // A directory that cannot be opened yields an empty list, and an error on the way ends the walk
  // with the entries found so far.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (std::optional<Child> child = describe(*it)) found.push_back(std::move(*child));
  }
  // Host directory order is unspecified. Sorting keeps listings repeatable and settles which name
  // locate takes when only case differs: asked for "readme", it finds "README" before "Readme",
  // since E sorts before e.
  std::sort(found.begin(), found.end(), [](const Child& a, const Child& b) { return a.entry.name < b.entry.name; });
  return found;
}

std::optional<FolderVolumeSource::Located> FolderVolumeSource::locate(
    const std::vector<std::u16string>& components) const {
  Located located;
  located.entry.directory = true;
  located.entry.modified = modificationTime(root_);
  located.hostPath = root_;
  for (const std::u16string& component : components) {
    // A file cannot have anything below it. With no components the loop is skipped and the root
    // itself is returned.
    if (!located.entry.directory) return std::nullopt;
    std::vector<Child> candidates = children(located.hostPath);
    // An exact spelling wins over another that differs only in case.
    auto match =
        std::find_if(candidates.begin(), candidates.end(), [&](const Child& c) { return c.entry.name == component; });
    if (match == candidates.end()) {
      match = std::find_if(candidates.begin(), candidates.end(),
                           [&](const Child& c) { return sameVolumeName(c.entry.name, component); });
    }
    if (match == candidates.end()) return std::nullopt;
    // Records the name as spelled on the host, not as asked for, so a later list or read with this
    // path matches exactly.
    located.path.push_back(match->entry.name);
    located.entry = match->entry;
    located.hostPath = match->hostPath;
  }
  return located;
}

std::optional<std::pair<VolumeSource::Path, VolumeEntry>> FolderVolumeSource::resolve(
    const std::vector<std::u16string>& components) const {
  std::optional<Located> located = locate(components);
  if (!located) return std::nullopt;
  return std::make_pair(std::move(located->path), std::move(located->entry));
}

std::vector<VolumeEntry> FolderVolumeSource::list(const Path& directory) const {
  // Locating again re-checks every link on the way.
  std::optional<Located> located = locate(directory);
  if (!located || !located->entry.directory) return {};
  std::vector<VolumeEntry> entries;
  for (Child& child : children(located->hostPath)) entries.push_back(std::move(child.entry));
  return entries;
}

std::optional<std::vector<uint8_t>> FolderVolumeSource::read(const Path& file) const {
  std::optional<Located> located = locate(file);
  // The size is checked before the buffer is allocated; a file of exactly kMaxFileBytes is still
  // read.
  if (!located || located->entry.directory || located->entry.size > kMaxFileBytes) return std::nullopt;
  std::ifstream stream(located->hostPath, std::ios::binary);
  if (!stream) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(located->entry.size));
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank since locate measured it gives a short count and fails as a whole; one that
  // grew is cut at the measured size.
  if (static_cast<uint64_t>(stream.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

uint64_t FolderVolumeSource::totalBytes() const {
  uint64_t total = 0;
  size_t seen = 0;
  std::error_code error;
  // Directory links are not followed and linked files are skipped below, so links add nothing to
  // the total. Files and directories both count towards kMaxWalkEntries, after which the sum so
  // far is returned.
  for (fs::recursive_directory_iterator it(root_, error), end; !error && it != end && seen < kMaxWalkEntries;
       it.increment(error), ++seen) {
    if (it->is_regular_file(error) && !it->is_symlink(error)) total += it->file_size(error);
  }
  return total;
}

}  // namespace qx::host
