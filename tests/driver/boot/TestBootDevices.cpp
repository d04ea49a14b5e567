/*
 * Serves driver requests for files from byte vectors in memory, through ordinary firmware handles.
 * Each constructor installs a device path and one protocol on a new handle, and the destructor
 * uninstalls the same pairs. A call comes in with the protocol pointer, which is cast back to the
 * enclosing object because the protocol sits at offset zero. OpenVolume yields a root File, and
 * open on a File yields further ones; each counts in the volume's openFiles_ until close deletes
 * it. A volume must therefore outlive the Files opened from it.
 */
#include "tests/driver/boot/TestBootDevices.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "driver/lib/DriverGlobals.h"

namespace qx::test {

namespace {

// Folds ASCII a to z only. Stored and requested paths both pass through here, which is what makes
// the lookup ignore case.
std::u16string upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

// One open file or directory. The protocol comes first so that the This
// pointer the driver passes back is the File itself.
struct MemoryFileSystem::File {
  EFI_FILE_PROTOCOL protocol{};
  MemoryFileSystem* volume = nullptr;
  std::u16string path;  // upper case, "" for the root
  bool directory = true;
  // Offset of the next byte to read; it cannot pass the end of the content, because read adds only
  // what it copied.
  size_t position = 0;

  static File* of(EFI_FILE_PROTOCOL* This) { return reinterpret_cast<File*>(This); }

  static File* create(MemoryFileSystem* volume, std::u16string path, bool directory) {
    File* file = new File;
    file->volume = volume;
    file->path = std::move(path);
    file->directory = directory;
    // Members not assigned here stay null from the value initialisation, so a driver may call only
    // these four functions.
    file->protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
    file->protocol.Open = open;
    file->protocol.Close = close;
    file->protocol.Read = read;
    file->protocol.GetInfo = getInfo;
    ++volume->openFiles_;
    return file;
  }

  static EFI_STATUS EFIAPI open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, const CHAR16* FileName,
                                UINT64 OpenMode, UINT64) {
    File* self = of(This);
    if (NewHandle == nullptr || FileName == nullptr) return EFI_INVALID_PARAMETER;
    // The whole mode is compared, so read combined with write or create is refused as well.
    if (OpenMode != EFI_FILE_MODE_READ) return EFI_WRITE_PROTECTED;
    std::u16string name = upper(FileName);
    // A leading backslash makes the name absolute, otherwise it is joined to this directory:
    // "boot" opened from "\EFI" gives "\EFI\BOOT". Stripping the trailing backslashes then turns
    // "\" into "", the root.
    std::u16string path = !name.empty() && name[0] == u'\\' ? name : self->path + u"\\" + name;
    while (!path.empty() && path.back() == u'\\') path.pop_back();
    const auto& files = self->volume->files_;
    bool isFile = files.count(path) != 0;
    bool isDirectory = path.empty();
    // A directory exists when a stored path continues it with a backslash. "\EFI\BOOT\A.EFI" makes
    // "\EFI\BOOT" a directory but not "\EFI\BO", where the next character is O.
    for (const auto& [stored, content] : files) {
      if (stored.size() > path.size() && stored.compare(0, path.size(), path) == 0 && stored[path.size()] == u'\\') {
        isDirectory = true;
      }
    }
    if (!isFile && !isDirectory) return EFI_NOT_FOUND;
    *NewHandle = &create(self->volume, path, !isFile)->protocol;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI close(EFI_FILE_PROTOCOL* This) {
    File* self = of(This);
    // Must come before the delete, since the volume pointer is a member of the File.
    --self->volume->openFiles_;
    delete self;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer) {
    File* self = of(This);
    // A directory has no entry in files_, so at() below would throw for one.
    if (self->directory) return EFI_UNSUPPORTED;
    const Bytes& content = self->volume->files_.at(self->path);
    // Clamped to what is left: a 10-byte file read through a 4-byte buffer returns 4, 4, 2 and
    // then 0 bytes, the last still with success.
    size_t count = std::min<size_t>(*BufferSize, content.size() - self->position);
    std::memcpy(Buffer, content.data() + self->position, count);
    self->position += count;
    *BufferSize = count;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI getInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID* Type, UINTN* BufferSize, VOID* Buffer) {
    File* self = of(This);
    if (*Type != gEfiFileInfoGuid) return EFI_UNSUPPORTED;
    // The part after the last backslash, "BOOT" for "\EFI\BOOT"; the root has no backslash and
    // yields an empty name.
    std::u16string name =
        self->path.substr(self->path.rfind(u'\\') == std::u16string::npos ? 0 : self->path.rfind(u'\\') + 1);
    // The fixed part excludes the name, so the name is added with its terminator: "BOOT" takes 10
    // more bytes.
    size_t size = SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(char16_t);
    if (*BufferSize < size) {
      *BufferSize = size;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memset(Buffer, 0, size);
    auto* info = static_cast<EFI_FILE_INFO*>(Buffer);
    info->Size = size;
    info->FileSize = self->directory ? 0 : self->volume->files_.at(self->path).size();
    info->PhysicalSize = info->FileSize;
    info->Attribute = EFI_FILE_READ_ONLY | (self->directory ? EFI_FILE_DIRECTORY : 0);
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    *BufferSize = size;
    return EFI_SUCCESS;
  }
};

static_assert(offsetof(MemoryFileSystem::File, protocol) == 0, "File must start with its protocol");

namespace {

// Each call creates a new root File, which the caller has to close like any other.
EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root) {
  *Root = &MemoryFileSystem::File::create(MemoryFileSystem::of(This), u"", true)->protocol;
  return EFI_SUCCESS;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem(Bytes devicePath, std::map<std::u16string, Bytes> files)
    : devicePath_(std::move(devicePath)) {
  // Folding the keys once lets open search by exact match. Paths that differ only in case share
  // one entry, and the last in map order wins.
  for (auto& [path, content] : files) files_[upper(path)] = std::move(content);
  protocol_.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  protocol_.OpenVolume = OpenVolume;
  // The null handle_ asks the firmware for a new handle. It keeps pointers into this object, which
  // must therefore stay at its address. EXPECT is used because ASSERT cannot return from a
  // constructor.
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle_, &gEfiDevicePathProtocolGuid, devicePath_.data(),
                                                   &gEfiSimpleFileSystemProtocolGuid, &protocol_, nullptr),
            EFI_SUCCESS);
}

MemoryFileSystem::~MemoryFileSystem() {
  gBS->UninstallMultipleProtocolInterfaces(handle_, &gEfiDevicePathProtocolGuid, devicePath_.data(),
                                           &gEfiSimpleFileSystemProtocolGuid, &protocol_, nullptr);
}

LoadFileDevice::LoadFileDevice(Bytes devicePath, Bytes file)
    : devicePath_(std::move(devicePath)), file_(std::move(file)) {
  protocol_.LoadFile = loadFile;
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle_, &gEfiDevicePathProtocolGuid, devicePath_.data(),
                                                   &gEfiLoadFileProtocolGuid, &protocol_, nullptr),
            EFI_SUCCESS);
}

LoadFileDevice::~LoadFileDevice() {
  gBS->UninstallMultipleProtocolInterfaces(handle_, &gEfiDevicePathProtocolGuid, devicePath_.data(),
                                           &gEfiLoadFileProtocolGuid, &protocol_, nullptr);
}

EFI_STATUS EFIAPI LoadFileDevice::loadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN BootPolicy,
                                           UINTN* BufferSize, VOID* Buffer) {
  auto* device = reinterpret_cast<LoadFileDevice*>(This);
  // Counted before any check, so a size query followed by the real read makes two calls.
  ++device->calls_;
  device->lastBootPolicy_ = BootPolicy;
  if (BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  // A null buffer is a size query, whatever size comes with it.
  if (Buffer == nullptr || *BufferSize < device->file_.size()) {
    *BufferSize = device->file_.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, device->file_.data(), device->file_.size());
  *BufferSize = device->file_.size();
  return EFI_SUCCESS;
}

Bytes testDeviceNode(uint8_t id) {
  // Vendor-defined hardware node: a GUID of this test suite and the id.
  Bytes payload = {0x8E, 0x41, 0x2D, 0x6B, 0x1F, 0x93, 0x4C, 0x47, 0xA5, 0x0E, 0x3B, 0x77, 0xD2, 0x19, 0x60, 0xC4, id};
  return node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, payload);
}

}  // namespace qx::test
