#pragma once
// A firmware volume of the platform's flash: files named by GUID, each a
// stream of sections (the PE32 image of a driver or application, its
// user-interface name), read through EFI_FIRMWARE_VOLUME2_PROTOCOL. The
// volume is read-only, as flash is once the platform has booted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <uefi/Protocol/FirmwareVolume2.h>

namespace qx::host {

class Pool;

struct FirmwareSection {
  FirmwareSection() = default;
  FirmwareSection(EFI_SECTION_TYPE type, std::vector<uint8_t> data) : type(type), data(std::move(data)) {}
  FirmwareSection(EFI_SECTION_TYPE type, std::shared_ptr<const std::vector<uint8_t>> shared)
      : type(type), sharedSize(shared ? shared->size() : 0), shared(shared, shared ? shared->data() : nullptr) {}
  FirmwareSection(EFI_SECTION_TYPE type, std::shared_ptr<const uint8_t[]> shared, size_t size)
      : type(type), sharedSize(size), shared(std::move(shared)) {}

  EFI_SECTION_TYPE type = 0;
  std::vector<uint8_t> data;  // without the section header
  // Bytes shared with their owner in place of `data`: the driver's image,
  // which the host reads once for every power-on, or a file of the
  // description's folder read straight into its buffer.
  size_t sharedSize = 0;
  std::shared_ptr<const uint8_t[]> shared;

  std::span<const uint8_t> bytes() const {
    return shared ? std::span<const uint8_t>(shared.get(), sharedSize) : std::span<const uint8_t>(data);
  }
};

struct FirmwareFile {
  EFI_GUID name;
  EFI_FV_FILETYPE type;
  std::vector<FirmwareSection> sections;
};

class FirmwareVolume {
 public:
  // Where buffers the caller asked the volume to allocate come from.
  using PoolSource = std::function<Pool&()>;

  FirmwareVolume(std::vector<FirmwareFile> files, PoolSource pool);
  FirmwareVolume(const FirmwareVolume&) = delete;
  FirmwareVolume& operator=(const FirmwareVolume&) = delete;

  EFI_FIRMWARE_VOLUME2_PROTOCOL* protocol() { return &protocol_.protocol; }

  // The volume behind `protocol` when this host made it, else nullptr.
  static FirmwareVolume* behind(EFI_FIRMWARE_VOLUME2_PROTOCOL* protocol);

  // For the host putting its own files into flash before the DXE core reads
  // it (the driver's image): puts `section` into the file `name` in place of
  // a section of its type; the file, when missing, is made first in the
  // volume with type `fileType`.
  void putSection(const EFI_GUID& name, EFI_FV_FILETYPE fileType, FirmwareSection section);
  // The data of the file's first section of `type`; nullopt when there is none.
  std::optional<std::span<const uint8_t>> sectionData(const EFI_GUID& name, EFI_SECTION_TYPE type) const;

  // The bytes ReadFile hands out: the file's sections, each behind its
  // 4-byte common header and 4-byte aligned.
  static std::vector<uint8_t> sectionStream(const FirmwareFile& file);
  // The size of that stream, without building it.
  static size_t sectionStreamSize(const FirmwareFile& file);

 private:
  struct Protocol {
    EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;
    FirmwareVolume* owner;
  };
  static FirmwareVolume& of(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This);
  static EFI_STATUS EFIAPI getAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, EFI_FV_ATTRIBUTES*);
  static EFI_STATUS EFIAPI setAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, EFI_FV_ATTRIBUTES*);
  static EFI_STATUS EFIAPI readFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, VOID**, UINTN*,
                                    EFI_FV_FILETYPE*, EFI_FV_FILE_ATTRIBUTES*, UINT32*);
  static EFI_STATUS EFIAPI readSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, EFI_SECTION_TYPE, UINTN,
                                       VOID**, UINTN*, UINT32*);
  static EFI_STATUS EFIAPI writeFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, UINT32, EFI_FV_WRITE_POLICY,
                                     EFI_FV_WRITE_FILE_DATA*);
  static EFI_STATUS EFIAPI getNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, VOID*, EFI_FV_FILETYPE*, EFI_GUID*,
                                       EFI_FV_FILE_ATTRIBUTES*, UINTN*);
  static EFI_STATUS EFIAPI getInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, UINTN*, VOID*);
  static EFI_STATUS EFIAPI setInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, UINTN, const VOID*);

  const FirmwareFile* find(const EFI_GUID* name) const;
  // Copies `bytes` out the way ReadFile and ReadSection both do.
  EFI_STATUS handOut(std::span<const uint8_t> bytes, VOID** buffer, UINTN* bufferSize);

  std::vector<FirmwareFile> files_;
  // The sectionStream of each file, built on the first ReadFile that wants
  // the bytes: most files are only ever read by section.
  std::vector<std::optional<std::vector<uint8_t>>> streams_;
  PoolSource pool_;
  Protocol protocol_{};
};

}  // namespace qx::host
