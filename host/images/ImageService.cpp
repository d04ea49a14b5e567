/*
 * Carries an EFI image through load, start, exit and unload, and writes what happened to the
 * timeline. load takes the bytes from the caller's buffer or through readFromDevice, parses them,
 * and makes either a scripted image (one with a .qxbeh section) or one whose own code is mapped;
 * install then publishes it on a new handle. startImage runs the image while it is on top of
 * running_, the stack that exit checks and the count methods charge to. exit leaves a running
 * image by throwing ExitUnwind, which startImage catches. images_ owns each installed Image until
 * remove erases it.
 */
#include "host/images/ImageService.h"

#include <uefi/Protocol/FirmwareVolume2.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/SimpleFileSystem.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "host/common/AsciiText.h"
#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/common/Ucs2Text.h"
#include "host/core/BootEnd.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/images/ImageBehaviour.h"
#include "host/images/NativeImage.h"
#include "host/images/PeImage.h"
#include "host/images/PreparedImage.h"
#include "host/images/ProtocolNames.h"
#include "host/machine/Timeline.h"
#include "host/native/NativeCode.h"
#include "host/variables/VariableService.h"

namespace qx::host {

// One loaded image. What runs is chosen in startImage in this order: native if set, then mapped,
// then behaviour. The handle database holds pointers to loaded and into fullPath, so an installed
// Image must not move, nor fullPath be resized, before remove has uninstalled them.
struct ImageService::Image {
  EFI_HANDLE handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL loaded{};
  std::vector<uint8_t> fullPath;  // the loaded-image device path; empty when loaded from a bare buffer
  std::vector<uint8_t> filePath;  // loaded.FilePath points here
  // Holds the laid-out image when it is scripted; an image with mapped set has its base there
  // instead and leaves this null.
  std::unique_ptr<uint8_t[]> memory;
  std::unique_ptr<NativeImage> mapped;                          // set for an image whose own code runs
  // Keyed by the pointer, not the text, so counting needs no string work. The same service can
  // therefore sit under two keys; endNativeRun adds them up by name. The strings must live until
  // then.
  std::map<const char*, uint64_t> serviceCalls;                 // by service, while its code runs
  std::map<std::string, uint64_t> filesRead;                    // bytes by path, while its code runs
  std::map<const void*, uint64_t> disksRead;                    // bytes by Block I/O interface, while its code runs
  std::vector<std::pair<EFI_GUID, uint64_t>> missingProtocols;  // calls by protocol, first asked first
  std::optional<ImageBehaviour> behaviour;
  NativeEntry native;
  bool dispatched = false;  // loaded by the firmware itself: off the timeline
  uint16_t subsystem = 0;
  std::string pathText;
  // Set by startImage and never cleared, so an image that stays loaded after it returned cannot be
  // started again, and unloading it has to go through its Unload function.
  bool started = false;
  uint64_t startedUs = 0;  // virtual time StartImage was called, for the boot record
};

// Thrown by Exit through the image's own frames back to its StartImage.
struct ImageService::ExitUnwind {
  Image* image;
  EFI_STATUS status;
  UINTN dataSize;
  // A pool buffer. startImage passes it on to its caller or frees it.
  CHAR16* data;
};

namespace {

// The path of the file a run of file-path nodes names, joined with
// backslashes as the nodes split it; nullopt when the rest of the path is
// not made of file-path nodes only.
std::optional<std::u16string> filePathOf(std::span<const uint8_t> nodes) {
  auto parsed = devicePathNodes(nodes);
  if (!parsed) return std::nullopt;
  std::u16string path;
  for (const DevicePathNode& node : *parsed) {
    if (node.isEndOfInstance()) break;
    if (node.type != MEDIA_DEVICE_PATH || node.subType != MEDIA_FILEPATH_DP) return std::nullopt;
    std::u16string part;
    // Text starts after the 4-byte node header. The bound leaves out an odd last byte, and a node
    // without a terminator simply ends with its bytes.
    for (size_t offset = 4; offset + 1 < node.bytes.size(); offset += 2) {
      const char16_t c = readLe16(node.bytes.data() + offset);
      if (c == 0) break;
      part.push_back(c);
    }
    // A separator is added only where neither side brings one: nodes "\EFI" and "BOOT\A.EFI" give
    // "\EFI\BOOT\A.EFI", and "\EFI\" with "BOOT" gives "\EFI\BOOT".
    if (!path.empty() && path.back() != u'\\' && !part.empty() && part.front() != u'\\') path.push_back(u'\\');
    path += part;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// The file GUID of a path that is one firmware-file node (then its end);
// nullopt for anything else.
std::optional<EFI_GUID> firmwareFileOf(std::span<const uint8_t> nodes) {
  auto parsed = devicePathNodes(nodes);
  if (!parsed || parsed->empty()) return std::nullopt;
  const DevicePathNode& node = parsed->front();
  // The exact size is required before the copy below: 4 header bytes and 16 of GUID, 20 in all. A
  // shorter node would be read past its end.
  if (node.type != MEDIA_DEVICE_PATH || node.subType != MEDIA_PIWG_FW_FILE_DP ||
      node.bytes.size() != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return std::nullopt;
  }
  if (parsed->size() > 1 && !(*parsed)[1].isEndOfInstance()) return std::nullopt;
  EFI_GUID name;
  // Copied rather than cast, since nothing aligns a node's bytes for an EFI_GUID.
  std::memcpy(&name, node.bytes.data() + 4, sizeof(name));
  return name;
}

// Reads an open file from its current position into bytes. GetInfo is called twice, first with no
// buffer to learn the size of the info and then to fetch it; FileSize from that info sizes the
// read. The caller keeps the file open and closes it.
EFI_STATUS readWholeFile(EFI_FILE_PROTOCOL* file, std::vector<uint8_t>& bytes) {
  UINTN infoSize = 0;
  EFI_STATUS status = file->GetInfo(file, &gEfiFileInfoGuid, &infoSize, nullptr);
  // With a size of 0 the only useful answer is "too small". A plain success would leave infoSize
  // meaningless, so it is turned into a device error.
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  // The lower bound guarantees that FileSize lies inside the buffer; the upper one keeps a wrong
  // answer from a file system from causing a huge allocation.
  if (infoSize < SIZE_OF_EFI_FILE_INFO || infoSize > 64 * 1024) return EFI_DEVICE_ERROR;
  // Allocated as 64-bit words so that the file system can write an aligned EFI_FILE_INFO. The size
  // is rounded up: 94 bytes take 12 words, which is 96 bytes.
  std::vector<uint64_t> info((infoSize + 7) / 8);
  status = file->GetInfo(file, &gEfiFileInfoGuid, &infoSize, info.data());
  if (EFI_ERROR(status)) return status;
  const uint64_t fileSize = readLe64(reinterpret_cast<const uint8_t*>(info.data()) + offsetof(EFI_FILE_INFO, FileSize));
  if (fileSize > ImageService::kMaxImageFileBytes) return EFI_LOAD_ERROR;
  bytes.resize(fileSize);
  UINTN size = fileSize;
  status = file->Read(file, &size, bytes.data());
  if (EFI_ERROR(status)) return status;
  // Read may deliver less than asked, and then the tail is cut off. The minimum keeps a size
  // reported too large from growing the vector with zeros.
  bytes.resize(std::min<UINTN>(size, fileSize));
  return EFI_SUCCESS;
}

}  // namespace

ImageService::ImageService(Firmware& firmware) : firmware_(firmware) {}
ImageService::~ImageService() = default;

// Knows only the images in images_. A handle that carries a loaded-image protocol installed by
// other host code gives null here, although loadImage accepts it as a parent.
ImageService::Image* ImageService::lookup(EFI_HANDLE handle) const {
  auto found = images_.find(handle);
  return found == images_.end() ? nullptr : found->second.get();
}

bool ImageService::isImage(EFI_HANDLE handle) const { return lookup(handle) != nullptr; }

EFI_HANDLE ImageService::runningImage() const { return running_.empty() ? nullptr : running_.back()->handle; }

std::string ImageService::devicePathTextOf(EFI_HANDLE handle) const {
  const Image* image = lookup(handle);
  return image == nullptr ? std::string() : image->pathText;
}

// An image without a path shows as "<buffer>" in the summary, while the device_path field stays
// empty.
void ImageService::recordLoad(const std::string& pathText, EFI_STATUS status, const std::string& error) {
  nlohmann::json fields = {{"device_path", pathText}, {"status", statusName(status)}};
  std::string summary = (pathText.empty() ? std::string("<buffer>") : pathText) + " " + statusName(status);
  if (!error.empty()) {
    fields["error"] = error;
    summary += " (" + error + ")";
  }
  firmware_.timeline().record("image-load", std::move(fields), std::move(summary));
}

// Publishes the image and takes ownership of it. The first installProtocol starts from a null
// handle and creates it; the second adds to the same one. The interface pointers lead into the
// Image on the heap, so moving the unique_ptr into images_ leaves them valid. filePath and
// fullPath must be final before this call.
EFI_HANDLE ImageService::install(std::unique_ptr<Image> image) {
  image->loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  image->loaded.SystemTable = firmware_.systemTable();
  image->loaded.FilePath =
      image->filePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(image->filePath.data());
  EFI_HANDLE handle = nullptr;
  HandleDatabase& handles = firmware_.handles();
  handles.installProtocol(&handle, gEfiLoadedImageProtocolGuid, &image->loaded);
  // Installed even without a path (as NULL), so that every image answers for it.
  handles.installProtocol(&handle, gEfiLoadedImageDevicePathProtocolGuid,
                          image->fullPath.empty() ? nullptr : image->fullPath.data());
  image->handle = handle;
  images_.emplace(handle, std::move(image));
  return handle;
}

// Undoes install. Uninstalling names the same interface pointers that were installed, so it has to
// come before the erase that destroys them. The reference and every pointer to the image are dead
// afterwards.
void ImageService::remove(Image& image) {
  HandleDatabase& handles = firmware_.handles();
  // Copied out because erase must not be given a key that lives inside the element it destroys.
  const EFI_HANDLE handle = image.handle;
  handles.uninstallProtocol(handle, gEfiLoadedImageDevicePathProtocolGuid,
                            image.fullPath.empty() ? nullptr : image.fullPath.data());
  handles.uninstallProtocol(handle, gEfiLoadedImageProtocolGuid, &image.loaded);
  images_.erase(handle);
}

// Installs an image whose entry point is a host function. Nothing is parsed or mapped, so
// ImageBase and ImageSize stay empty, and no load record is written. Its driver subsystem lets it
// stay after a successful start.
EFI_HANDLE ImageService::registerNativeImage(std::vector<uint8_t> devicePath, NativeEntry entry,
                                             EFI_MEMORY_TYPE codeType, EFI_MEMORY_TYPE dataType) {
  auto image = std::make_unique<Image>();
  image->native = std::move(entry);
  image->subsystem = pe::kSubsystemEfiBootServiceDriver;
  image->loaded.ImageCodeType = codeType;
  image->loaded.ImageDataType = dataType;
  // An empty path, or one devicePathSize finds no size for, is left out; the image is then
  // installed with a null path rather than refused.
  if (!devicePath.empty() && devicePathSize(devicePath)) {
    image->pathText = devicePathToText(devicePath);
    image->fullPath = devicePath;
    image->filePath = std::move(devicePath);
  }
  return install(std::move(image));
}

// A variable that is absent, empty or starts with anything but 1 counts as not enforced. It is
// looked up at each call, so a change takes effect from the next load.
bool ImageService::secureBootEnforced() const {
  const StoredVariable* secureBoot = firmware_.variables().find(u"SecureBoot", gEfiGlobalVariableGuid);
  return secureBoot != nullptr && !secureBoot->data.empty() && secureBoot->data[0] == 1;
}

// Tries the sources in a fixed order: file system, firmware volume, then the load-file protocols.
// The first protocol found along the path decides: if its device then fails, that error is
// returned and the later sources are not tried. On success fileNodeOffset tells where in path the
// device's part ends.
EFI_STATUS ImageService::readFromDevice(BOOLEAN bootPolicy, const std::vector<uint8_t>& path,
                                        std::vector<uint8_t>& file, EFI_HANDLE& device, size_t& fileNodeOffset) {
  HandleDatabase& handles = firmware_.handles();
  auto* start = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(path.data()));
  const auto offsetOf = [&](EFI_DEVICE_PATH_PROTOCOL* at) {
    return static_cast<size_t>(reinterpret_cast<uint8_t*>(at) - reinterpret_cast<uint8_t*>(start));
  };

  // locateDevicePath moves remaining past the nodes it matched, so each attempt has to begin again
  // at start.
  EFI_DEVICE_PATH_PROTOCOL* remaining = start;
  if (handles.locateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &remaining, &device) == EFI_SUCCESS) {
    fileNodeOffset = offsetOf(remaining);
    auto* volume =
        static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(handles.find(device, gEfiSimpleFileSystemProtocolGuid));
    auto name = filePathOf(std::span(path).subspan(fileNodeOffset));
    if (volume == nullptr || !name) return EFI_NOT_FOUND;
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_STATUS status = volume->OpenVolume(volume, &root);
    if (EFI_ERROR(status)) return status;
    EFI_FILE_PROTOCOL* opened = nullptr;
    // A writable copy, because Open takes a non-const string pointer.
    std::u16string terminated = *name;
    terminated.push_back(0);
    status = root->Open(root, &opened, reinterpret_cast<CHAR16*>(terminated.data()), EFI_FILE_MODE_READ, 0);
    if (status == EFI_SUCCESS) {
      status = readWholeFile(opened, file);
      opened->Close(opened);
    }
    root->Close(root);
    return status;
  }

  // A file of a firmware volume: its PE32 section.
  remaining = start;
  if (handles.locateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &remaining, &device) == EFI_SUCCESS) {
    fileNodeOffset = offsetOf(remaining);
    auto* volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(handles.find(device, gEfiFirmwareVolume2ProtocolGuid));
    std::optional<EFI_GUID> name = firmwareFileOf(std::span(path).subspan(fileNodeOffset));
    if (volume == nullptr || !name) return EFI_NOT_FOUND;
    // A null section pointer asks ReadSection to allocate the buffer from the pool. It then
    // belongs to this method, which frees it after copying.
    VOID* section = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    EFI_STATUS status = volume->ReadSection(volume, &*name, EFI_SECTION_PE32, 0, &section, &size, &authentication);
    if (EFI_ERROR(status)) return status;
    const auto* bytes = static_cast<const uint8_t*>(section);
    file.assign(bytes, bytes + size);
    firmware_.pool().free(section);
    return size > kMaxImageFileBytes ? EFI_LOAD_ERROR : EFI_SUCCESS;
  }

  // A device that makes the image itself: LoadFile2 is for non-boot loads,
  // LoadFile for both.
  for (const EFI_GUID* protocol : {&gEfiLoadFile2ProtocolGuid, &gEfiLoadFileProtocolGuid}) {
    // With a boot policy set, LoadFile2 is passed over and only LoadFile is asked.
    if (bootPolicy && protocol == &gEfiLoadFile2ProtocolGuid) continue;
    remaining = start;
    if (handles.locateDevicePath(protocol, &remaining, &device) != EFI_SUCCESS) continue;
    fileNodeOffset = offsetOf(remaining);
    auto* loader = static_cast<EFI_LOAD_FILE_PROTOCOL*>(handles.find(device, *protocol));
    if (loader == nullptr) return EFI_NOT_FOUND;
    UINTN size = 0;
    // First call without a buffer, to learn the size. Success with size 0 means there is nothing
    // to load; "too small" is the expected answer and goes on to the limit check and the second
    // call.
    EFI_STATUS status = loader->LoadFile(loader, remaining, bootPolicy, &size, nullptr);
    if (status == EFI_SUCCESS && size == 0) return EFI_LOAD_ERROR;
    if (status != EFI_BUFFER_TOO_SMALL && EFI_ERROR(status)) return status;
    if (size > kMaxImageFileBytes) return EFI_LOAD_ERROR;
    file.resize(size);
    status = loader->LoadFile(loader, remaining, bootPolicy, &size, file.data());
    if (EFI_ERROR(status)) return status;
    // The second call may report fewer bytes than the first promised; the rest is dropped.
    file.resize(std::min<size_t>(size, file.size()));
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ImageService::loadImage(BOOLEAN bootPolicy, EFI_HANDLE parentImage, EFI_DEVICE_PATH_PROTOCOL* devicePath,
                                   VOID* sourceBuffer, UINTN sourceSize, EFI_HANDLE* imageHandle) {
  // Any handle with a loaded image is a parent, also images host code installed itself.
  if (imageHandle == nullptr || !firmware_.handles().hasProtocol(parentImage, gEfiLoadedImageProtocolGuid)) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller of LoadImage gets only the status; the reason reaches the timeline through load's
  // failure record.
  std::string error;
  return load(bootPolicy, parentImage, devicePath, sourceBuffer, sourceSize, imageHandle, false, error);
}

EFI_STATUS ImageService::loadDispatchedImage(const std::vector<uint8_t>& devicePath, const std::vector<uint8_t>& file,
                                             EFI_HANDLE* imageHandle, std::string& error) {
  // load wants a non-const path and makes its own copy, so this one may end with the call. With no
  // parent to check, the load goes straight to load, and the reason for a failure goes back to the
  // caller instead of to the timeline.
  std::vector<uint8_t> path = devicePath;
  return load(FALSE, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
              const_cast<uint8_t*>(file.data()), file.size(), imageHandle, true, error);
}

// The common path of both kinds of load. status and error are carried through the stages, each of
// which runs only while there is no error, and a single check further down returns the failure.
// Nothing is installed before that check, so a failed load leaves no handle and the unique_ptr
// frees what was built.
EFI_STATUS ImageService::load(BOOLEAN bootPolicy, EFI_HANDLE parentImage, EFI_DEVICE_PATH_PROTOCOL* devicePath,
                              VOID* sourceBuffer, UINTN sourceSize, EFI_HANDLE* imageHandle, bool dispatched,
                              std::string& error) {
  *imageHandle = nullptr;
  auto image = std::make_unique<Image>();
  image->dispatched = dispatched;
  // Captures error by reference, so it must be set before this is called.
  const auto recordFailure = [&](const std::string& pathText, EFI_STATUS status) {
    if (!dispatched) recordLoad(pathText, status, error);
    return status;
  };
  if (devicePath != nullptr) {
    // Copied first, with a length limit, so that the rest works on the image's own path and the
    // caller may free or change his.
    auto copied = copyDevicePath(devicePath, kMaxDevicePathBytes);
    if (!copied) {
      error = "malformed device path";
      return recordFailure(std::string(kMalformedDevicePathText), EFI_INVALID_PARAMETER);
    }
    image->fullPath = std::move(*copied);
    image->pathText = devicePathToText(image->fullPath);
  }

  std::vector<uint8_t> file;            // as read from a device
  std::span<const uint8_t> contents;    // the caller's buffer or that file
  EFI_HANDLE device = nullptr;
  size_t fileNodeOffset = 0;
  EFI_STATUS status = EFI_SUCCESS;
  // A buffer takes precedence: the device path then only says where the image came from and is not
  // read.
  if (sourceBuffer != nullptr) {
    if (sourceSize > kMaxImageFileBytes) {
      status = EFI_LOAD_ERROR;
      error = "image larger than the loader accepts";
    } else {
      // PeImage keeps its own copy: the caller's buffer is only read.
      contents = std::span(static_cast<const uint8_t*>(sourceBuffer), sourceSize);
      if (!image->fullPath.empty()) {
        // The device it came from, when one is known; the rest is the file path.
        auto* remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(image->fullPath.data());
        // No match is not an error here: the offset stays 0 and FilePath becomes the whole path.
        if (firmware_.handles().locateDevicePath(&gEfiDevicePathProtocolGuid, &remaining, &device) == EFI_SUCCESS) {
          fileNodeOffset = static_cast<size_t>(reinterpret_cast<uint8_t*>(remaining) - image->fullPath.data());
        }
      }
    }
  } else if (image->fullPath.empty()) {
    status = EFI_NOT_FOUND;
    error = "neither a buffer nor a device path";
  } else {
    status = readFromDevice(bootPolicy, image->fullPath, file, device, fileNodeOffset);
    if (EFI_ERROR(status)) error = "cannot read the file";
    contents = file;
  }

  // Parsed once per process for files loaded again and again (the driver
  // at every power-on, the loaders of each run of a batch).
  std::shared_ptr<const PreparedImage> prepared;
  // Points into prepared, which therefore has to stay in scope for as long as pe is used below.
  const PeImage* pe = nullptr;
  if (!EFI_ERROR(status)) {
    PreparedImageResult parsed = PreparedImage::forFile(contents);
    status = parsed.status;
    error = std::move(parsed.error);
    prepared = std::move(parsed.image);
    if (prepared) pe = &prepared->pe();
  }
  if (!EFI_ERROR(status)) {
    // The section decides how the image runs. If it is there, the image's own code is never
    // mapped, and a section that does not parse fails the load rather than falling back to that
    // code.
    if (const PeSection* section = pe->findSection(".qxbeh")) {
      ImageBehaviourParse behaviour = parseImageBehaviour(pe->sectionContents(*section));
      if (!behaviour.behaviour) {
        status = EFI_LOAD_ERROR;
        error = behaviour.error;
      }
      image->behaviour = std::move(behaviour.behaviour);
      // Only a scripted image can state that it is unsigned, so this check applies to none that
      // runs its own code.
      if (image->behaviour && !image->behaviour->signedForSecureBoot && secureBootEnforced()) {
        status = EFI_SECURITY_VIOLATION;
        error = "not signed for secure boot";
      }
    } else {
      // No script: the image's own code runs.
      NativeImageLoad mapped = NativeImage::map(*prepared, firmware_.pool().physicalMemory(), pe->codeType());
      status = mapped.status;
      error = mapped.error;
      image->mapped = std::move(mapped.image);
    }
  }
  if (EFI_ERROR(status)) return recordFailure(image->pathText, status);

  if (image->mapped) {
    image->loaded.ImageBase = reinterpret_cast<VOID*>(image->mapped->base());
    image->loaded.ImageSize = image->mapped->size();
  } else {
    // A scripted image runs no code of its own, yet it is laid out in memory so that ImageBase and
    // ImageSize describe real contents.
    image->memory = std::make_unique_for_overwrite<uint8_t[]>(pe->sizeOfImage());
    pe->mapInto(std::span(image->memory.get(), pe->sizeOfImage()));
    image->loaded.ImageBase = image->memory.get();
    image->loaded.ImageSize = pe->sizeOfImage();
  }
  image->subsystem = pe->subsystem();
  image->loaded.ParentHandle = parentImage;
  image->loaded.DeviceHandle = device;
  image->loaded.ImageCodeType = pe->codeType();
  image->loaded.ImageDataType = pe->dataType();
  if (!image->fullPath.empty()) {
    // Everything after the device's part. If the device nodes take 30 bytes, FilePath starts at
    // byte 30 and still ends with the path's end node.
    image->filePath.assign(image->fullPath.begin() + static_cast<std::ptrdiff_t>(fileNodeOffset),
                           image->fullPath.end());
  }
  // Copied before install takes the image away, as the load record still needs it.
  const std::string pathText = image->pathText;
  *imageHandle = install(std::move(image));
  if (!dispatched) recordLoad(pathText, EFI_SUCCESS, {});
  return EFI_SUCCESS;
}

// The full size is always recorded, the bytes only up to the limit; the summary marks a cut with
// "...". Null options with a size give the size alone.
void ImageService::recordLoadOptions(const Image& image, nlohmann::json& fields, std::string& summary) const {
  const UINT32 size = image.loaded.LoadOptionsSize;
  fields["load_options_size"] = size;
  if (size == 0 || image.loaded.LoadOptions == nullptr) return;
  // What the image was started with, as far as a timeline line can hold it.
  const size_t shown = std::min<size_t>(size, kMaxRecordedLoadOptionBytes);
  const auto* bytes = static_cast<const uint8_t*>(image.loaded.LoadOptions);
  const std::string hex = bytesToHex({bytes, shown});
  fields["load_options"] = hex;
  summary += " (load options " + std::to_string(size) + " bytes: " + hex + (shown < size ? " ...)" : ")");
}

// Acts out a script in the order print, stall, action. Only the "return" action can come back to
// the caller, and with exit data even that one normally leaves through exit's throw.
EFI_STATUS ImageService::runBehaviour(Image& image) {
  const ImageBehaviour& behaviour = *image.behaviour;
  EFI_SYSTEM_TABLE* systemTable = firmware_.systemTable();
  for (const std::string& line : behaviour.print) {
    if (systemTable->ConOut == nullptr) break;
    // The lines were checked as UTF-8 when the section was parsed, so the empty fallback is not
    // expected to be used.
    std::u16string text = fromUtf8(line).value_or(u"") + u"\r\n";
    systemTable->ConOut->OutputString(systemTable->ConOut, reinterpret_cast<CHAR16*>(text.data()));
  }
  if (behaviour.stallUs != 0) firmware_.events().stall(behaviour.stallUs);

  switch (behaviour.action) {
    case ImageBehaviour::Action::OsLoader: {
      // Recorded here, before boot services end, because a throw from this point skips the record
      // that startImage writes after a normal return. startImage adds none for scripted images in
      // its BootEnd handler, so there is just one.
      nlohmann::json fields = {{"device_path", image.pathText},
                               {"status", statusName(EFI_SUCCESS)},
                               {"os_loader", true},
                               {"started_us", image.startedUs}};
      std::string summary = image.pathText + " took the machine over";
      recordLoadOptions(image, fields, summary);
      firmware_.timeline().record("image-start", std::move(fields), std::move(summary));
      // The map key is fetched in the call itself, since a change to the memory map in between
      // would make it stale. The throw below is reached only if the exit comes back.
      firmware_.exitBootServices(image.handle, firmware_.pool().mapKey());
      throw BootEnd{BootEnd::Kind::Error, EfiResetCold, "the OS loader could not exit boot services"};
    }
    case ImageBehaviour::Action::Reset:
      systemTable->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      throw BootEnd{BootEnd::Kind::Reset, EfiResetCold, "reset by " + image.pathText};
    case ImageBehaviour::Action::Hang:
      // Through the boot services, as a stuck image polling its hardware
      // would: the watchdog's timer and the runner's limits still see time pass.
      for (;;) systemTable->BootServices->Stall(kHangStallUs);
    case ImageBehaviour::Action::Return: break;
  }
  if (behaviour.exitData) {
    std::u16string text = fromUtf8(*behaviour.exitData).value_or(u"");
    text.push_back(0);
    // In bytes and with the terminator: "ok" is 3 units, so 6 bytes.
    const size_t size = text.size() * sizeof(char16_t);
    void* buffer = firmware_.pool().allocate(EfiBootServicesData, size);
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    std::memcpy(buffer, text.data(), size);
    // Exit hands the data to StartImage as a real image's Exit call would.
    exit(image.handle, behaviour.status, size, static_cast<CHAR16*>(buffer));
  }
  return behaviour.status;
}

// Runs an image to its end and reports how it ended. Returning and calling Exit meet in the same
// code after the try block; a fault or the end of the boot leaves as an exception. On each way out
// the run is closed with endNativeRun and the image popped from running_, which must stay in step
// with the nested calls.
EFI_STATUS ImageService::startImage(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData) {
  Image* image = lookup(imageHandle);
  if (image == nullptr || image->started) return EFI_INVALID_PARAMETER;
  image->started = true;
  image->startedUs = firmware_.clock().nowUs();
  // Pushed before any image code runs: exit accepts only the top of this stack, and service calls
  // are counted for it.
  running_.push_back(image);

  EFI_STATUS status = EFI_SUCCESS;
  UINTN dataSize = 0;
  CHAR16* data = nullptr;
  try {
    if (image->native) {
      status = image->native(imageHandle, firmware_.systemTable());
    } else if (image->mapped) {
      status =
          static_cast<EFI_STATUS>(native::call(image->mapped->entryPoint(), reinterpret_cast<uint64_t>(imageHandle),
                                               reinterpret_cast<uint64_t>(firmware_.systemTable())));
    } else {
      status = runBehaviour(*image);
    }
  } catch (const ExitUnwind& exited) {
    // An unwind meant for another image passes on, after this level has cleaned up after itself.
    if (exited.image != image) {
      endNativeRun(*image);
      running_.pop_back();
      throw;
    }
    status = exited.status;
    dataSize = exited.dataSize;
    data = exited.data;
  } catch (const native::NativeFault& fault) {
    endNativeRun(*image);
    running_.pop_back();
    // A fault in image code ends the whole boot, not just this image. The image is still in
    // images_ here, so describeFault can find it by address.
    throw BootEnd{BootEnd::Kind::Error, EfiResetCold, describeFault(fault)};
  } catch (const BootEnd& end) {
    // An image running its own code that took the machine over never returns, so its start is
    // recorded here.
    if (image->mapped && end.kind == BootEnd::Kind::OsLoader) {
      firmware_.timeline().record(
          "image-start", {{"device_path", image->pathText}, {"status", statusName(EFI_SUCCESS)}, {"os_loader", true}},
          image->pathText + " took the machine over");
    }
    endNativeRun(*image);
    running_.pop_back();
    throw;
  } catch (...) {
    endNativeRun(*image);
    running_.pop_back();
    throw;
  }
  endNativeRun(*image);
  running_.pop_back();

  // Written after the run, so an image started by this one is recorded before it; started_us gives
  // the real order.
  nlohmann::json fields = {
      {"device_path", image->pathText}, {"status", statusName(status)}, {"started_us", image->startedUs}};
  std::string summary = image->pathText + " returned " + statusName(status);
  recordLoadOptions(*image, fields, summary);
  if (data != nullptr) {
    // dataSize is in bytes and the limit in characters: 6 bytes allow 3. Exit data that gives no
    // text is left out of the record but still handed to the caller.
    if (auto text = boundedString(data, dataSize / sizeof(CHAR16))) {
      fields["exit_data"] = toUtf8(*text);
      summary += ": " + toUtf8(*text);
    }
  }
  if (!image->native && !image->dispatched) {
    firmware_.timeline().record("image-start", std::move(fields), std::move(summary));
  }

  // The data changes hands only when both pointers were given. Otherwise nobody could free it, so
  // it is freed here.
  if (exitDataSize != nullptr && exitData != nullptr) {
    *exitDataSize = data != nullptr ? dataSize : 0;
    *exitData = data;
  } else if (data != nullptr) {
    firmware_.pool().free(data);
  }
  // An application is gone once it returns; a driver stays only when it started.
  if (image->subsystem == pe::kSubsystemEfiApplication || EFI_ERROR(status)) remove(*image);
  return status;
}

// Charged to the innermost running image only. While a mapped image waits for a scripted one it
// started, nothing is counted for either.
void ImageService::countServiceCall(const char* service) {
  if (running_.empty() || !running_.back()->mapped || running_.back()->dispatched) return;
  ++running_.back()->serviceCalls[service];
}

void ImageService::countFileRead(const std::string& path, uint64_t bytes) {
  if (running_.empty() || !running_.back()->mapped || running_.back()->dispatched) return;
  running_.back()->filesRead[path] += bytes;
}

void ImageService::countDiskRead(const EFI_BLOCK_IO_PROTOCOL* device, uint64_t bytes) {
  if (running_.empty() || !running_.back()->mapped) return;
  running_.back()->disksRead[device] += bytes;
}

void ImageService::countMissingProtocol(const EFI_GUID& protocol) {
  if (running_.empty() || !running_.back()->mapped) return;
  auto& missing = running_.back()->missingProtocols;
  // A linear search over a vector, because a map would lose the order in which the protocols were
  // first asked for.
  auto found = std::find_if(missing.begin(), missing.end(), [&](const auto& entry) { return entry.first == protocol; });
  if (found == missing.end()) {
    missing.emplace_back(protocol, 1);
  } else {
    ++found->second;
  }
}

// The interface pointer is only compared, never followed, so it does no harm if the device has
// gone since it was counted.
std::string ImageService::blockDeviceText(const EFI_BLOCK_IO_PROTOCOL* device) const {
  for (EFI_HANDLE handle : firmware_.handles().handlesWith(gEfiBlockIoProtocolGuid)) {
    if (firmware_.handles().find(handle, gEfiBlockIoProtocolGuid) != device) continue;
    const auto* path =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(firmware_.handles().find(handle, gEfiDevicePathProtocolGuid));
    if (path != nullptr) return devicePathToText(path, HandleDatabase::kMaxDevicePathBytes);
  }
  return "<a block device without a device path>";
}

// Writes the image-services record for a run of the image's own code and empties the counters.
// Scripted, host and dispatched images have no such record and return at once.
void ImageService::endNativeRun(Image& image) {
  if (!image.mapped || image.dispatched) return;
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [path, bytes] : image.filesRead) files[path] = bytes;
  image.filesRead.clear();
  nlohmann::json disks = nlohmann::json::object();
  for (const auto& [device, bytes] : image.disksRead) {
    const std::string text = blockDeviceText(static_cast<const EFI_BLOCK_IO_PROTOCOL*>(device));
    // Added up, not assigned, as two devices without a path share one text.
    disks[text] = disks.value(text, uint64_t{0}) + bytes;
  }
  image.disksRead.clear();
  nlohmann::json missing = nlohmann::json::array();
  for (const auto& [protocol, calls] : image.missingProtocols) {
    nlohmann::json entry = {{"guid", guidToText(protocol)}, {"calls", calls}};
    if (std::string name = protocolName(protocol); !name.empty()) entry["name"] = name;
    missing.push_back(std::move(entry));
  }
  image.missingProtocols.clear();
  // The load options as UCS-2 text, up to a NUL or their end (a kernel's
  // command line has no terminator of its own).
  std::u16string options;
  const auto* bytes = static_cast<const uint8_t*>(image.loaded.LoadOptions);
  // Whole characters only: with a size of 5, the units at 0 and 2 are read and the last byte is
  // left.
  for (UINT32 at = 0; bytes != nullptr && at + 1 < image.loaded.LoadOptionsSize; at += 2) {
    const char16_t c = readLe16(bytes + at);
    if (c == 0) break;
    options.push_back(c);
  }
  nlohmann::json services = nlohmann::json::object();
  uint64_t total = 0;
  for (const auto& [service, count] : image.serviceCalls) {
    std::string name = serviceName(service);
    // Functions that yield no service name are left out of the list and of the total.
    if (name.empty()) continue;
    // Several functions can reduce to one name, for example with and without the suffix, so their
    // counts are summed.
    services[name] = services.value(name, uint64_t{0}) + count;
    total += count;
  }
  image.serviceCalls.clear();
  firmware_.timeline().record("image-services",
                              {{"device_path", image.pathText},
                               {"load_options", toUtf8(options)},
                               {"services", services},
                               {"files", files},
                               {"disks", disks},
                               {"missing_protocols", missing}},
                              image.pathText + " made " + std::to_string(total) + " service calls");
}

// Gives the name shown in the timeline, or an empty string for a function that is no service.
// "loadImageThunk" loses its suffix and becomes "LoadImage"; "exitImageThunk" becomes "Exit".
std::string ImageService::serviceName(const char* function) {
  // The host's service functions are the UEFI names in lower camel case,
  // some with a suffix; Exit's is named for what it ends. Protocol
  // functions come named already ("BlockIo.ReadBlocks").
  std::string name = function == nullptr ? "" : function;
  if (name.find('.') != std::string::npos) return name;
  if (name.empty() || !std::islower(static_cast<unsigned char>(name[0]))) return {};
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  }
  constexpr std::string_view kSuffix = "Thunk";
  if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) name.resize(name.size() - kSuffix.size());
  if (name == "exitImage") return "Exit";
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Searches the mapped images for the address and gives the offset from the base, which, unlike the
// address, does not depend on where the image was mapped. With base 0x10000, a fault at 0x10420 is
// at offset 0x420.
std::string ImageService::describeFault(const native::NativeFault& fault) const {
  // Named by the image whose code the fault is in, which need not be the
  // one started last.
  char address[32];
  std::snprintf(address, sizeof address, "0x%llX", static_cast<unsigned long long>(fault.pc));
  std::string where = std::string("native code at ") + address + " outside every image";
  for (const auto& [handle, candidate] : images_) {
    if (!candidate->mapped || !candidate->mapped->contains(fault.pc)) continue;
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%llX",
                  static_cast<unsigned long long>(fault.pc - candidate->mapped->base()));
    where = "image " + (candidate->pathText.empty() ? std::string("<buffer>") : candidate->pathText) + " at offset " +
            offset;
  }
  return where + ": " + fault.what();
}

// Has three outcomes: an image not yet started is simply unloaded, the innermost running image is
// left by a throw that does not return here, and any other handle is refused. An image cannot end
// one further down the stack, since that one's callees are still running.
EFI_STATUS ImageService::exit(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData) {
  Image* image = lookup(imageHandle);
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  if (!image->started) {
    remove(*image);
    return EFI_SUCCESS;
  }
  if (running_.empty() || running_.back() != image) return EFI_INVALID_PARAMETER;
  // Without data the size is forced to 0, so the two always agree.
  throw ExitUnwind{image, exitStatus, exitData != nullptr ? exitDataSize : 0, exitData};
}

// An image that was never started is removed at once. A started one must have set Unload and may
// refuse by returning an error, in which case it stays installed.
EFI_STATUS ImageService::unloadImage(EFI_HANDLE imageHandle) {
  Image* image = lookup(imageHandle);
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  if (image->started) {
    if (image->loaded.Unload == nullptr) return EFI_UNSUPPORTED;
    const auto unload = reinterpret_cast<uint64_t>(image->loaded.Unload);
    // Unload may lie in mapped image code, which has to be entered through native::call, or be a
    // host function that can be called directly.
    const EFI_STATUS status =
        native::isNativeCode(unload)
            ? static_cast<EFI_STATUS>(native::call(unload, reinterpret_cast<uint64_t>(imageHandle)))
            : image->loaded.Unload(imageHandle);
    if (EFI_ERROR(status)) return status;
    // Looked up again because the Unload function may itself have caused the image to be removed,
    // which would leave the old pointer dangling.
    image = lookup(imageHandle);
    if (image == nullptr) return EFI_SUCCESS;
  }
  remove(*image);
  return EFI_SUCCESS;
}

}  // namespace qx::host
