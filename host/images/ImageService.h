#pragma once
// The images of one power-on: LoadImage, StartImage, Exit and UnloadImage.
//
// LoadImage reads a real PE32+ file (from the caller's buffer, a simple file
// system or a load-file device), checks its headers (PeImage), maps it into
// host memory and installs EFI_LOADED_IMAGE_PROTOCOL and the loaded-image
// device path on a new handle. What a started image does is its behaviour
// (ImageBehaviour.h): the JSON of its .qxbeh section, or a host entry point
// for images the host registers itself (the driver, test images). An image
// without a .qxbeh section runs its own code natively (NativeImage): mapped
// and relocated at LoadImage, its entry point called by StartImage with the
// UEFI calling convention. A fault in it ends the boot (BootEnd{Error}
// naming the image, the offset and the fault); the services it called are
// recorded as "image-services" {device_path, load_options, services: {name:
// count}, files: {path: bytes read}} when its StartImage ends, however it ends.
//
// Every load is recorded as "image-load" {device_path, status}, every start
// as "image-start" {device_path, status, exit_data?} when it returns; an OS
// loader that takes over is recorded as "image-start" with os_loader: true
// before the boot ends.

#include <uefi/BootServices.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/LoadedImage.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::host {

namespace native {
struct NativeFault;
}
class Firmware;

class ImageService {
 public:
  // Largest image file LoadImage reads from a device.
  static constexpr size_t kMaxImageFileBytes = size_t{64} << 20;
  // Longest device path LoadImage reads.
  static constexpr size_t kMaxDevicePathBytes = 64 * 1024;
  // Load options beyond this many bytes are left out of "image-start".
  static constexpr size_t kMaxRecordedLoadOptionBytes = 256;
  // Each stall of an image that hangs.
  static constexpr UINTN kHangStallUs = 1000000;

  // A host function standing in for an image's code: called by StartImage
  // with the image's handle and the system table, like an entry point.
  using NativeEntry = std::function<EFI_STATUS(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable)>;

  explicit ImageService(Firmware& firmware);
  ~ImageService();
  ImageService(const ImageService&) = delete;
  ImageService& operator=(const ImageService&) = delete;

  // LoadImage. EFI_INVALID_PARAMETER for a NULL imageHandle, a parent that
  // is not an image, or a malformed device path; EFI_NOT_FOUND when neither
  // a buffer nor a device path is given or no device holds the file;
  // EFI_UNSUPPORTED for an image this machine cannot run (PE32, foreign
  // machine, non-EFI subsystem); EFI_LOAD_ERROR for a malformed file; the
  // device's error when reading fails; EFI_OUT_OF_RESOURCES.
  EFI_STATUS loadImage(BOOLEAN bootPolicy, EFI_HANDLE parentImage, EFI_DEVICE_PATH_PROTOCOL* devicePath,
                       VOID* sourceBuffer, UINTN sourceSize, EFI_HANDLE* imageHandle);

  // StartImage. EFI_INVALID_PARAMETER for a handle that is not a loaded
  // image or one already started; otherwise the image's status. Exit data,
  // when the image gives any, is a pool buffer the caller frees with
  // FreePool. Ends the boot (BootEnd{OsLoader}) for an OS loader.
  EFI_STATUS startImage(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData);

  // Exit. For the running image it does not return: StartImage returns
  // exitStatus and the exit data (which must come from AllocatePool).
  // EFI_SUCCESS for an image loaded but not started (it is unloaded);
  // EFI_INVALID_PARAMETER for a handle that is not an image or an image
  // started but not the one running.
  EFI_STATUS exit(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData);

  // UnloadImage. EFI_INVALID_PARAMETER for a handle that is not an image;
  // EFI_UNSUPPORTED for a started image without an Unload function; that
  // function's error; EFI_SUCCESS once the image is gone.
  EFI_STATUS unloadImage(EFI_HANDLE imageHandle);

  // LoadImage as the DXE core's dispatcher does it for a driver of a firmware
  // volume: the file's PE32 section `file`, read from the volume `devicePath`
  // names, with no parent image, and recorded neither at load nor at
  // StartImage (the dispatcher's caller records the driver's load and start
  // itself). The statuses are LoadImage's; `error` tells why a load failed.
  EFI_STATUS loadDispatchedImage(const std::vector<uint8_t>& devicePath, const std::vector<uint8_t>& file,
                                 EFI_HANDLE* imageHandle, std::string& error);

  // Registers an image whose code is a host function: a handle with the
  // loaded-image protocol (parent NULL, the given device path as its file
  // path) that StartImage runs by calling `entry`. For the driver module and
  // for tests. Not recorded on the timeline.
  EFI_HANDLE registerNativeImage(std::vector<uint8_t> devicePath, NativeEntry entry,
                                 EFI_MEMORY_TYPE codeType = EfiBootServicesCode,
                                 EFI_MEMORY_TYPE dataType = EfiBootServicesData);

  // Counts a firmware service call for the report of the image whose code
  // is running, if its own code runs ("image-services" when it ends).
  void countServiceCall(const char* service);
  // Counts bytes of a file read for that report ("files": {path: bytes}).
  void countFileRead(const std::string& path, uint64_t bytes);
  // Counts bytes read through a block device's Block I/O or Disk I/O for
  // that report ("disks": {device path of the handle with `device`: bytes}).
  void countDiskRead(const EFI_BLOCK_IO_PROTOCOL* device, uint64_t bytes);
  // Counts a request for a protocol no handle carries for that report
  // ("missing_protocols": [{guid, name?, calls}] in the order first asked).
  void countMissingProtocol(const EFI_GUID& protocol);

  // "image <path> at offset <offset>: <fault>" for a fault in native code,
  // naming the image whose code it is in.
  std::string describeFault(const native::NativeFault& fault) const;

  bool isImage(EFI_HANDLE handle) const;
  // The image StartImage is running now, or NULL.
  EFI_HANDLE runningImage() const;
  // The text of the full device path an image was loaded from ("" when none).
  std::string devicePathTextOf(EFI_HANDLE handle) const;

 private:
  struct Image;
  struct ExitUnwind;

  Image* lookup(EFI_HANDLE handle) const;
  // Whether the SecureBoot variable says secure boot is on (first byte 1),
  // so LoadImage refuses images not signed for it.
  bool secureBootEnforced() const;
  EFI_STATUS readFromDevice(BOOLEAN bootPolicy, const std::vector<uint8_t>& path, std::vector<uint8_t>& file,
                            EFI_HANDLE& device, size_t& fileNodeOffset);
  EFI_HANDLE install(std::unique_ptr<Image> image);
  void remove(Image& image);
  EFI_STATUS load(BOOLEAN bootPolicy, EFI_HANDLE parentImage, EFI_DEVICE_PATH_PROTOCOL* devicePath, VOID* sourceBuffer,
                  UINTN sourceSize, EFI_HANDLE* imageHandle, bool dispatched, std::string& error);
  EFI_STATUS runBehaviour(Image& image);
  void endNativeRun(Image& image);
  static std::string serviceName(const char* function);
  // The device path text of the handle carrying `device`.
  std::string blockDeviceText(const EFI_BLOCK_IO_PROTOCOL* device) const;
  void recordLoad(const std::string& pathText, EFI_STATUS status, const std::string& error);
  // Adds load_options_size and load_options (hex) to an "image-start".
  void recordLoadOptions(const Image& image, nlohmann::json& fields, std::string& summary) const;

  Firmware& firmware_;
  std::unordered_map<const void*, std::unique_ptr<Image>> images_;  // by handle
  std::vector<Image*> running_;                                     // StartImage nesting, innermost last
};

}  // namespace qx::host
