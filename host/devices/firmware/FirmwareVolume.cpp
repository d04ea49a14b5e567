/*
 * Serves a list of files in memory through the firmware volume protocol. The static protocol
 * functions check their pointers, recover the volume from the protocol pointer with of(), look the
 * file up by GUID and pass the bytes to handOut, which fills a pool buffer or the caller's own.
 * streams_ runs parallel to files_ and caches whole-file streams, so whatever changes a file or
 * its position must update both. Callers cannot write through the protocol; the host changes
 * contents with putSection.
 */
#include "host/devices/firmware/FirmwareVolume.h"

#include <algorithm>
#include <cstring>

#include "host/core/Pool.h"

namespace qx::host {
namespace {

// Flash is read without authentication; every file reads as memory-mapped.
constexpr UINT32 kAuthenticationStatus = 0;
constexpr EFI_FV_FILE_ATTRIBUTES kFileAttributes = EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
// Reads are reported as enabled and the settings as locked. No write status bit is set, which
// agrees with writeFile refusing every write.
constexpr EFI_FV_ATTRIBUTES kVolumeAttributes =
    EFI_FV2_READ_STATUS | EFI_FV2_LOCK_STATUS | EFI_FV2_READ_LOCK_STATUS | EFI_FV2_WRITE_LOCK_STATUS;
// A common section header holds a 24-bit size.
constexpr size_t kMaxSectionBytes = 0xFFFFFF - 4;

}  // namespace

// `owner` holds this object's address, which is how of() gets back from a protocol pointer. The
// key size given in the table must stay the size of the UINT64 that getNextFile copies in and out.
FirmwareVolume::FirmwareVolume(std::vector<FirmwareFile> files, PoolSource pool)
    : files_(std::move(files)), pool_(std::move(pool)) {
  streams_.resize(files_.size());
  protocol_.owner = this;
  protocol_.protocol = {getAttributes, setAttributes,  readFile, readSection, writeFile,
                        getNextFile,   sizeof(UINT64), nullptr,  getInfo,     setInfo};
}

std::vector<uint8_t> FirmwareVolume::sectionStream(const FirmwareFile& file) {
  std::vector<uint8_t> stream;
  stream.reserve(sectionStreamSize(file));
  for (const FirmwareSection& section : file.sections) {
    const std::span<const uint8_t> data = section.bytes();
    if (data.size() > kMaxSectionBytes) continue;  // would need the extended header; never made
    // Padding goes before a section, never after the last one. Sections of 5 and 10 bytes give 4 +
    // 5 = 9, padded with zeros to 12, then 4 + 10, so the stream is 26 bytes long.
    stream.resize((stream.size() + 3) & ~size_t{3});
    const size_t size = data.size() + 4;
    // The 24-bit size is stored low byte first and counts the header as well as the data.
    stream.push_back(static_cast<uint8_t>(size));
    stream.push_back(static_cast<uint8_t>(size >> 8));
    stream.push_back(static_cast<uint8_t>(size >> 16));
    stream.push_back(section.type);
    stream.insert(stream.end(), data.begin(), data.end());
  }
  return stream;
}

// This must skip and round exactly as sectionStream does, because readFile and getNextFile report
// this size for a stream that may not have been built yet.
size_t FirmwareVolume::sectionStreamSize(const FirmwareFile& file) {
  size_t size = 0;
  for (const FirmwareSection& section : file.sections) {
    const size_t bytes = section.bytes().size();
    if (bytes > kMaxSectionBytes) continue;
    size = ((size + 3) & ~size_t{3}) + 4 + bytes;
  }
  return size;
}

// The cast works because `protocol` is the first member of Protocol, so both have the same
// address. It holds only for a pointer that this class handed out.
FirmwareVolume& FirmwareVolume::of(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This) {
  return *reinterpret_cast<const Protocol*>(This)->owner;
}

// The ReadSection pointer is compared before the cast, since a protocol made elsewhere has no
// `owner` behind it to read.
FirmwareVolume* FirmwareVolume::behind(EFI_FIRMWARE_VOLUME2_PROTOCOL* protocol) {
  if (protocol == nullptr || protocol->ReadSection != readSection) return nullptr;
  return &of(protocol);
}

// `fileType` matters only when the file is created. Replacing a section frees or releases its old
// bytes, so a span from sectionData must not be kept across this call.
void FirmwareVolume::putSection(const EFI_GUID& name, EFI_FV_FILETYPE fileType, FirmwareSection section) {
  auto file = std::find_if(files_.begin(), files_.end(), [&](const FirmwareFile& f) { return f.name == name; });
  if (file == files_.end()) {
    // Inserting at the front moves every other file up by one, so streams_ gets an empty slot at
    // the same place. A getNextFile walk already under way would meet a file twice, as its key is
    // a position.
    file = files_.insert(files_.begin(), FirmwareFile{name, fileType, {}});
    streams_.insert(streams_.begin(), std::nullopt);
  }
  auto& sections = file->sections;
  auto same = std::find_if(sections.begin(), sections.end(),
                           [&](const FirmwareSection& s) { return s.type == section.type; });
  if (same != sections.end()) {
    *same = std::move(section);
  } else {
    sections.push_back(std::move(section));
  }
  // The cached stream was built from the old sections; dropping it makes the next readFile build a
  // new one.
  streams_[static_cast<size_t>(file - files_.begin())].reset();
}

// The span points into the volume's own bytes and copies nothing.
std::optional<std::span<const uint8_t>> FirmwareVolume::sectionData(const EFI_GUID& name,
                                                                    EFI_SECTION_TYPE type) const {
  const FirmwareFile* file = find(&name);
  if (file == nullptr) return std::nullopt;
  for (const FirmwareSection& section : file->sections) {
    if (section.type == type) return section.bytes();
  }
  return std::nullopt;
}

// `name` is dereferenced unchecked, so callers must rule out null first.
const FirmwareFile* FirmwareVolume::find(const EFI_GUID* name) const {
  for (const FirmwareFile& file : files_) {
    if (file.name == *name) return &file;
  }
  return nullptr;
}

// Both pointers must be non-null. When `*buffer` is null the incoming size is ignored and the new
// allocation belongs to the caller. Otherwise the incoming size is the room available: 40 bytes
// into a 16-byte buffer copies 16, sets the size to 16 and returns the warning, which EFI_ERROR
// does not count as an error.
EFI_STATUS FirmwareVolume::handOut(std::span<const uint8_t> bytes, VOID** buffer, UINTN* bufferSize) {
  if (*buffer == nullptr) {
    EFI_STATUS status = pool_().allocatePool(EfiBootServicesData, bytes.size(), buffer);
    // On a failed allocation the caller's size is left as it was.
    if (EFI_ERROR(status)) return status;
    if (!bytes.empty()) std::memcpy(*buffer, bytes.data(), bytes.size());
    *bufferSize = bytes.size();
    return EFI_SUCCESS;
  }
  // A caller's buffer that is too small gets what fits and a warning.
  const size_t copied = std::min<size_t>(*bufferSize, bytes.size());
  if (copied != 0) std::memcpy(*buffer, bytes.data(), copied);
  const bool truncated = copied < bytes.size();
  *bufferSize = copied;
  return truncated ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareVolume::getAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                EFI_FV_ATTRIBUTES* attributes) {
  if (This == nullptr || attributes == nullptr) return EFI_INVALID_PARAMETER;
  *attributes = kVolumeAttributes;
  return EFI_SUCCESS;
}

// A request succeeds only if it asks for exactly the attributes the volume already has.
EFI_STATUS EFIAPI FirmwareVolume::setAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                                EFI_FV_ATTRIBUTES* attributes) {
  if (This == nullptr || attributes == nullptr) return EFI_INVALID_PARAMETER;
  // Locked: no attribute can change; what it stays at is handed back.
  const bool unchanged = *attributes == kVolumeAttributes;
  *attributes = kVolumeAttributes;
  return unchanged ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI FirmwareVolume::readFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* name,
                                           VOID** buffer, UINTN* bufferSize, EFI_FV_FILETYPE* foundType,
                                           EFI_FV_FILE_ATTRIBUTES* fileAttributes, UINT32* authenticationStatus) {
  if (This == nullptr || name == nullptr || bufferSize == nullptr || foundType == nullptr ||
      fileAttributes == nullptr || authenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FirmwareVolume& volume = of(This);
  const FirmwareFile* file = volume.find(name);
  if (file == nullptr) return EFI_NOT_FOUND;
  *foundType = file->type;
  *fileAttributes = kFileAttributes;
  *authenticationStatus = kAuthenticationStatus;
  // A null `buffer` asks for the size alone, while a null `*buffer` asks handOut to allocate.
  if (buffer == nullptr) {  // only the size, type and attributes asked
    *bufferSize = sectionStreamSize(*file);
    return EFI_SUCCESS;
  }
  // files_ is contiguous, so the pointer difference is the file's index, which also selects its
  // stream.
  std::optional<std::vector<uint8_t>>& stream = volume.streams_[static_cast<size_t>(file - volume.files_.data())];
  if (!stream) stream = sectionStream(*file);
  return volume.handOut(*stream, buffer, bufferSize);
}

EFI_STATUS EFIAPI FirmwareVolume::readSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* name,
                                              EFI_SECTION_TYPE type, UINTN instance, VOID** buffer, UINTN* bufferSize,
                                              UINT32* authenticationStatus) {
  if (This == nullptr || name == nullptr || buffer == nullptr || bufferSize == nullptr ||
      authenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FirmwareVolume& volume = of(This);
  const FirmwareFile* file = volume.find(name);
  if (file == nullptr) return EFI_NOT_FOUND;
  for (const FirmwareSection& section : file->sections) {
    if (type != EFI_SECTION_ALL && section.type != type) continue;
    // `instance` counts down over matching sections only. In a file holding PE32, RAW, RAW,
    // instance 1 of RAW is the last section, but instance 1 of EFI_SECTION_ALL is the middle one.
    if (instance-- != 0) continue;
    *authenticationStatus = kAuthenticationStatus;
    return volume.handOut(section.bytes(), buffer, bufferSize);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FirmwareVolume::writeFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, UINT32, EFI_FV_WRITE_POLICY,
                                            EFI_FV_WRITE_FILE_DATA*) {
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI FirmwareVolume::getNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, VOID* key,
                                              EFI_FV_FILETYPE* fileType, EFI_GUID* name,
                                              EFI_FV_FILE_ATTRIBUTES* attributes, UINTN* size) {
  if (This == nullptr || key == nullptr || fileType == nullptr || name == nullptr || attributes == nullptr ||
      size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const FirmwareVolume& volume = of(This);
  // The key counts the files handed out so far; a caller starts it at zero.
  UINT64 next = 0;
  // The key arrives as an untyped pointer, so it is copied bytewise instead of assuming UINT64
  // alignment.
  std::memcpy(&next, key, sizeof next);
  for (; next < volume.files_.size(); ++next) {
    const FirmwareFile& file = volume.files_[next];
    // Skipped files advance the key too. With a driver followed by two applications, a search for
    // applications from key 0 returns index 1 and stores 2. `*fileType` is overwritten with the
    // type found, so a caller walking all types must set it back before each call.
    if (*fileType != EFI_FV_FILETYPE_ALL && file.type != *fileType) continue;
    *fileType = file.type;
    *name = file.name;
    *attributes = kFileAttributes;
    *size = sectionStreamSize(file);
    ++next;
    std::memcpy(key, &next, sizeof next);
    return EFI_SUCCESS;
  }
  // The key is left past the last file, so a repeated call finds nothing again.
  std::memcpy(key, &next, sizeof next);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FirmwareVolume::getInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID*, UINTN*, VOID*) {
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FirmwareVolume::setInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID*, UINTN,
                                          const VOID*) {
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
}

}  // namespace qx::host
