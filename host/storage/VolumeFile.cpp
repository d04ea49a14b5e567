/*
 * Implements the file handles of a read-only volume. Each protocol call enters through a thunk,
 * which recovers the VolumeFile, notifies the volume and forwards to the method; a null or closed
 * handle ends there with EFI_INVALID_PARAMETER. Reads are served from the contents or listing
 * given at construction, with position_ counting bytes for a file and entries for a directory.
 * Opening a further name is passed to the volume, while information records are built as byte
 * vectors and leave through copyOut.
 */
#include "host/storage/VolumeFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host/common/Ucs2Text.h"
#include "host/core/Firmware.h"
#include "host/images/ImageService.h"
#include "host/native/NativeCode.h"
#include "host/storage/FileVolume.h"
#include "host/storage/VolumePath.h"

namespace qx::host {

namespace {

// FAT clusters of this size hold the files, for EFI_FILE_INFO.PhysicalSize.
constexpr uint64_t kClusterBytes = 4096;
// Longest name Open reads; a missing terminator stops here.
constexpr size_t kMaxNameChars = 4096;

// The volume hears only of calls on handles that are still open, since of() filters out the others
// first.
VolumeFile* enter(EFI_FILE_PROTOCOL* self) {
  VolumeFile* file = VolumeFile::of(self);
  if (file != nullptr) file->volume().enter();
  return file;
}

EFI_STATUS EFIAPI openThunk(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle, const CHAR16* name, UINT64 mode,
                            UINT64) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->open(newHandle, name, mode);
}

EFI_STATUS EFIAPI closeThunk(EFI_FILE_PROTOCOL* self) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->close();
}

EFI_STATUS EFIAPI deleteThunk(EFI_FILE_PROTOCOL* self) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->remove();
}

EFI_STATUS EFIAPI readThunk(EFI_FILE_PROTOCOL* self, UINTN* size, VOID* buffer) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->read(size, buffer);
}

EFI_STATUS EFIAPI writeThunk(EFI_FILE_PROTOCOL* self, UINTN* size, VOID*) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->write(size);
}

EFI_STATUS EFIAPI getPositionThunk(EFI_FILE_PROTOCOL* self, UINT64* position) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->getPosition(position);
}

EFI_STATUS EFIAPI setPositionThunk(EFI_FILE_PROTOCOL* self, UINT64 position) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->setPosition(position);
}

EFI_STATUS EFIAPI getInfoThunk(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size, VOID* buffer) {
  VolumeFile* file = enter(self);
  return file == nullptr ? EFI_INVALID_PARAMETER : file->getInfo(type, size, buffer);
}

EFI_STATUS EFIAPI setInfoThunk(EFI_FILE_PROTOCOL* self, const EFI_GUID*, UINTN, VOID*) {
  return enter(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
}

// Nothing is ever buffered for writing.
EFI_STATUS EFIAPI flushThunk(EFI_FILE_PROTOCOL* self) {
  return enter(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

bool sameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void appendName(std::vector<uint8_t>& bytes, std::u16string_view name) {
  // Writes each character low byte first, the layout of CHAR16 in memory, so "A" becomes 41 00.
  // The two zero bytes after the loop are the terminator that the callers count in their sizes.
  for (char16_t c : name) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

// Copies an information structure out, as GetInfo and a directory Read do.
EFI_STATUS copyOut(const std::vector<uint8_t>& bytes, UINTN* size, VOID* buffer) {
  // The size is compared before the buffer is looked at, so a caller may pass size 0 with a NULL
  // buffer to learn the size it needs, then call again with enough room.
  if (*size < bytes.size()) {
    *size = bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(buffer, bytes.data(), bytes.size());
  *size = bytes.size();
  return EFI_SUCCESS;
}

}  // namespace

VolumeFile::VolumeFile(FileVolume& volume, VolumeSource::Path path, VolumeEntry entry, std::vector<uint8_t> contents,
                       std::vector<VolumeEntry> listing)
    : volume_(volume),
      path_(std::move(path)),
      entry_(std::move(entry)),
      contents_(std::move(contents)),
      listing_(std::move(listing)) {
  // of() casts a protocol pointer straight to Interface, which is valid only while protocol stays
  // the first member of a standard-layout struct.
  static_assert(std::is_standard_layout_v<Interface> && offsetof(Interface, protocol) == 0);
  interface_.owner = this;
  EFI_FILE_PROTOCOL& protocol = interface_.protocol;
  protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  protocol.Open = openThunk;
  protocol.Close = closeThunk;
  protocol.Delete = deleteThunk;
  protocol.Read = readThunk;
  protocol.Write = writeThunk;
  protocol.GetPosition = getPositionThunk;
  protocol.SetPosition = setPositionThunk;
  protocol.GetInfo = getInfoThunk;
  protocol.SetInfo = setInfoThunk;
  protocol.Flush = flushThunk;
  // Revision 1: OpenEx, ReadEx, WriteEx and FlushEx stay NULL.
}

VolumeFile* VolumeFile::of(EFI_FILE_PROTOCOL* protocol) {
  if (protocol == nullptr) return nullptr;
  VolumeFile* file = reinterpret_cast<Interface*>(protocol)->owner;
  // The owner is read even for a closed handle, so the object must still exist after close();
  // open_ is what turns such a handle away.
  return file->open_ ? file : nullptr;
}

EFI_STATUS VolumeFile::open(EFI_FILE_PROTOCOL** newHandle, const CHAR16* name, UINT64 mode) {
  if (newHandle == nullptr || name == nullptr) return EFI_INVALID_PARAMETER;
  // The three modes are compared as whole values, so CREATE without WRITE, or any unknown extra
  // bit, is refused.
  if (mode != EFI_FILE_MODE_READ && mode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
      mode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<std::u16string_view> text = boundedString(name, kMaxNameChars);
  if (!text) return EFI_INVALID_PARAMETER;
  std::optional<VolumePath> parsed = parseVolumePath(*text);
  if (!parsed) return EFI_INVALID_PARAMETER;
  // This test sits after parsing and before the lookup: a malformed name reports
  // EFI_INVALID_PARAMETER even in a write mode, and a write mode reports EFI_WRITE_PROTECTED even
  // for a file that does not exist.
  if ((mode & EFI_FILE_MODE_WRITE) != 0) return EFI_WRITE_PROTECTED;
  std::vector<std::u16string> components;
  if (!parsed->absolute) {
    components = path_;
    // A file is no starting point itself, so its own name is dropped. Opening "B.EFI" from
    // \EFI\BOOT\A.EFI looks up EFI, BOOT, B.EFI; from the directory \EFI\BOOT the result is the
    // same. The root has an empty path and nothing to drop.
    if (!entry_.directory && !components.empty()) components.pop_back();
  }
  components.insert(components.end(), parsed->components.begin(), parsed->components.end());
  return volume_.openPath(components, newHandle);
}

EFI_STATUS VolumeFile::close() {
  // From here on of() returns nullptr for this handle, so no later protocol call reaches the
  // emptied vectors.
  open_ = false;
  contents_ = {};
  listing_ = {};
  return EFI_SUCCESS;
}

EFI_STATUS VolumeFile::remove() {
  close();
  // This status is a warning, which EFI_ERROR() does not count as an error; the handle is closed
  // all the same.
  return EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS VolumeFile::read(UINTN* size, VOID* buffer) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (entry_.directory) {
    if (position_ >= listing_.size()) {
      *size = 0;
      return EFI_SUCCESS;
    }
    EFI_STATUS status = copyOut(fileInfo(listing_[position_]), size, buffer);
    // The position moves only after a successful copy, so a caller told EFI_BUFFER_TOO_SMALL gets
    // the same entry when it retries with a larger buffer.
    if (status == EFI_SUCCESS) ++position_;
    return status;
  }
  // Standing exactly at the end is allowed and reads 0 bytes. In a 10-byte file at position 8, a
  // request for 4 returns 2 and moves to 10; the next read returns 0, while a position set to 11
  // fails here. The test also keeps the subtraction below from wrapping.
  if (position_ > contents_.size()) return EFI_DEVICE_ERROR;
  const size_t count = std::min<uint64_t>(*size, contents_.size() - position_);
  // A NULL buffer matters only when there is something to copy, so a read of 0 bytes succeeds
  // without one.
  if (count > 0 && buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (count > 0) std::memcpy(buffer, contents_.data() + position_, count);
  position_ += count;
  *size = count;
  // For the report of a loader whose own code reads it.
  if (native::depth() != 0) {
    std::u16string path;
    // Every component gets a leading backslash, so EFI and BOOT become "\EFI\BOOT".
    for (const std::u16string& component : path_) path += u"\\" + component;
    Firmware::current().images().countFileRead(toUtf8(path), count);
  }
  return EFI_SUCCESS;
}

EFI_STATUS VolumeFile::write(UINTN* size) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  *size = 0;
  return entry_.directory ? EFI_UNSUPPORTED : EFI_WRITE_PROTECTED;
}

EFI_STATUS VolumeFile::getPosition(UINT64* position) const {
  if (position == nullptr) return EFI_INVALID_PARAMETER;
  if (entry_.directory) return EFI_UNSUPPORTED;
  *position = position_;
  return EFI_SUCCESS;
}

EFI_STATUS VolumeFile::setPosition(UINT64 position) {
  if (entry_.directory) {
    if (position != 0) return EFI_UNSUPPORTED;
    position_ = 0;
    return EFI_SUCCESS;
  }
  // Other positions are stored unchecked, even beyond the end; it is read() that reports them.
  position_ = position == ~0ull ? contents_.size() : position;
  return EFI_SUCCESS;
}

std::vector<uint8_t> VolumeFile::fileInfo(const VolumeEntry& entry) {
  EFI_FILE_INFO info{};
  info.FileSize = entry.size;
  // Rounds up to whole clusters: 5000 bytes give 8192, exactly 4096 stay 4096, and 0 stays 0.
  info.PhysicalSize = (entry.size + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
  info.CreateTime = entry.modified;
  info.LastAccessTime = entry.modified;
  info.ModificationTime = entry.modified;
  info.Attribute = EFI_FILE_READ_ONLY | (entry.directory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE);
  // Size covers the fixed part and the name with its terminator; "A.EFI" adds (5 + 1) * 2 = 12
  // bytes. It must match the length of the vector built below.
  info.Size = SIZE_OF_EFI_FILE_INFO + (entry.name.size() + 1) * sizeof(CHAR16);
  std::vector<uint8_t> bytes(SIZE_OF_EFI_FILE_INFO);
  // Only the part before the structure's trailing name array is copied, because the name has a
  // variable length and is appended separately.
  std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_INFO);
  appendName(bytes, entry.name);
  return bytes;
}

EFI_STATUS VolumeFile::getInfo(const EFI_GUID* type, UINTN* size, VOID* buffer) const {
  if (type == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> bytes;
  if (sameGuid(*type, gEfiFileInfoGuid)) {
    bytes = fileInfo(entry_);
  } else if (sameGuid(*type, gEfiFileSystemInfoGuid)) {
    EFI_FILE_SYSTEM_INFO info{};
    info.ReadOnly = TRUE;
    info.VolumeSize = volume_.volumeBytes();
    // Nothing can be written to the volume, so it offers no free space.
    info.FreeSpace = 0;
    info.BlockSize = FileVolume::kBlockSize;
    info.Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + (volume_.label().size() + 1) * sizeof(CHAR16);
    bytes.resize(SIZE_OF_EFI_FILE_SYSTEM_INFO);
    std::memcpy(bytes.data(), &info, SIZE_OF_EFI_FILE_SYSTEM_INFO);
    appendName(bytes, volume_.label());
  } else if (sameGuid(*type, gEfiFileSystemVolumeLabelInfoIdGuid)) {
    // The label type has no fixed part: the record is just the string and its terminator.
    appendName(bytes, volume_.label());
  } else {
    return EFI_UNSUPPORTED;
  }
  // All three record types share the size negotiation of copyOut.
  return copyOut(bytes, size, buffer);
}

}  // namespace qx::host
