/*
 * Tests how the image service loads, starts, exits and unloads PE images, using files built in
 * memory. An image comes either from a caller's buffer or through a device path, where a fake
 * load-file device or a fake one-file volume supplies the bytes. Most test images carry a small
 * JSON behaviour that startImage plays out, such as returning a status, printing lines or taking
 * over as an OS loader. Results are read back from the handle database, the event timeline, the
 * clock and the memory pool, so leaks and leftover handles are caught as well as wrong statuses.
 */
#include <gtest/gtest.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/LittleEndian.h"
#include "host/console/Console.h"
#include "host/console/ConsoleInstaller.h"
#include "host/core/BootEnd.h"
#include "host/devicepath/DevicePathText.h"
#include "host/images/ImageService.h"
#include "host/images/PeBuilder.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/NativeTestImages.h"

namespace qx::host {
namespace {

// This path ends at the network device and has no file name node, so the file has to come from the
// device's load-file protocol.
constexpr const char* kNetworkPath = "PciRoot(0x0)/Pci(0x1C,0x0)/MAC(001122334455,0x1)";

// A load-file device (a network boot ROM) that hands out one image file.
struct FileServer {
  EFI_LOAD_FILE_PROTOCOL protocol{serve};  // first: serve() finds the server from This
  std::vector<uint8_t> file;
  bool lastBootPolicy = false;

  static EFI_STATUS EFIAPI serve(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN bootPolicy,
                                 UINTN* size, VOID* buffer) {
    // The cast works because the protocol is the first member and so shares its address with the
    // server.
    auto* self = reinterpret_cast<FileServer*>(This);
    self->lastBootPolicy = bootPolicy != FALSE;
    // Follows the two-call pattern: a missing or short buffer gets the needed size, and the caller
    // comes back with enough room.
    if (buffer == nullptr || *size < self->file.size()) {
      *size = self->file.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, self->file.data(), self->file.size());
    *size = self->file.size();
    return EFI_SUCCESS;
  }
};

// A volume holding one file, enough for LoadImage to find and read it.
struct OneFileVolume {
  // A protocol with static callbacks that find their data through self. The newest volume takes
  // over that pointer, so a test can use one volume at a time, and it has to outlive the calls
  // made to it.
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL volume{EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, openVolume};
  // Both file protocols start out zeroed, and the constructor sets just the functions LoadImage is
  // expected to use. A call to another one would go through a null pointer.
  EFI_FILE_PROTOCOL root{};
  EFI_FILE_PROTOCOL file{};
  std::u16string name;
  std::vector<uint8_t> contents;
  std::u16string lastOpened;
  // Goes up when the volume or the file is opened and down on each close, so 0 after a load means
  // that opens and closes balance.
  int openHandles = 0;

  static OneFileVolume* self;

  OneFileVolume() {
    self = this;
    root.Revision = file.Revision = EFI_FILE_PROTOCOL_REVISION;
    root.Open = open;
    root.Close = file.Close = close;
    file.Read = read;
    file.GetInfo = getInfo;
  }
  static EFI_STATUS EFIAPI openVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** root) {
    ++self->openHandles;
    *root = &self->root;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI open(EFI_FILE_PROTOCOL*, EFI_FILE_PROTOCOL** opened, const CHAR16* name, UINT64 mode,
                                UINT64) {
    self->lastOpened = reinterpret_cast<const char16_t*>(name);
    // The name is recorded before it is compared, so a test can see what was asked for even when
    // the open fails. The match is exact, separators and letter case included.
    if (self->lastOpened != self->name || mode != EFI_FILE_MODE_READ) return EFI_NOT_FOUND;
    ++self->openHandles;
    *opened = &self->file;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI close(EFI_FILE_PROTOCOL*) {
    --self->openHandles;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI read(EFI_FILE_PROTOCOL*, UINTN* size, VOID* buffer) {
    *size = std::min<UINTN>(*size, self->contents.size());
    // There is no file position: each read starts at the first byte, which suits a reader that
    // takes the file in one call.
    std::memcpy(buffer, self->contents.data(), *size);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI getInfo(EFI_FILE_PROTOCOL*, const EFI_GUID* type, UINTN* size, VOID* buffer) {
    if (*type != gEfiFileInfoGuid) return EFI_UNSUPPORTED;
    // The fixed part plus one CHAR16, which is the terminator of an empty file name.
    const UINTN needed = SIZE_OF_EFI_FILE_INFO + 2;
    if (*size < needed) {
      *size = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    // Zeroing leaves the name empty and the attributes clear, so the entry does not look like a
    // directory.
    std::memset(buffer, 0, needed);
    auto* info = static_cast<EFI_FILE_INFO*>(buffer);
    info->Size = needed;
    info->FileSize = self->contents.size();
    return EFI_SUCCESS;
  }
};
OneFileVolume* OneFileVolume::self = nullptr;

class ImageServiceTest : public test::DriverFixture {
 protected:
  ImageService& images() { return firmware().images(); }

  // Loads with the driver's own image as the parent. The file is a by-value parameter that is
  // freed on return, so starting the image later relies on loadImage having made its own copy. The
  // returned handle is null if the load failed.
  EFI_HANDLE loadFromBuffer(std::vector<uint8_t> file, EFI_STATUS expected = EFI_SUCCESS) {
    EFI_HANDLE image = nullptr;
    EXPECT_EQ(images().loadImage(FALSE, imageHandle(), nullptr, file.data(), file.size(), &image), expected);
    return image;
  }

  // Builds an otherwise default image around the behaviour; nothing in it runs until startImage is
  // called.
  EFI_HANDLE loadBehaviour(const nlohmann::json& behaviour) {
    return loadFromBuffer(PeBuilder().behaviour(behaviour).build());
  }

  // Installs a load-file device at kNetworkPath serving `file`.
  void serveFile(std::vector<uint8_t> file) {
    // The bytes and the path are moved into members because the handle database is given raw
    // pointers to them, which must stay valid for the whole test.
    server_.file = std::move(file);
    serverPath_ = devicePathFromText(kNetworkPath);
    EFI_HANDLE device = nullptr;
    // The null handle makes the first install create a new handle; the second call then adds the
    // load-file protocol to that same handle.
    ASSERT_EQ(firmware().handles().installProtocol(&device, gEfiDevicePathProtocolGuid, serverPath_.data()),
              EFI_SUCCESS);
    ASSERT_EQ(firmware().handles().installProtocol(&device, gEfiLoadFileProtocolGuid, &server_.protocol), EFI_SUCCESS);
    device_ = device;
  }

  FileServer server_;
  std::vector<uint8_t> serverPath_;
  EFI_HANDLE device_ = nullptr;
};

TEST_F(ImageServiceTest, LoadImageInstallsTheLoadedImageOfTheFileItRead) {
  serveFile(PeBuilder().subsystem(pe::kSubsystemEfiBootServiceDriver).build());
  std::vector<uint8_t> path = devicePathFromText(kNetworkPath);
  EFI_HANDLE image = nullptr;
  // The source buffer is null, so the service has to find the file through the path.
  ASSERT_EQ(images().loadImage(TRUE, imageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), nullptr,
                               0, &image),
            EFI_SUCCESS);
  // The TRUE passed to loadImage must reach the device's LoadFile call unchanged.
  EXPECT_TRUE(server_.lastBootPolicy);

  auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(firmware().handles().find(image, gEfiLoadedImageProtocolGuid));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ParentHandle, imageHandle());
  EXPECT_EQ(loaded->DeviceHandle, device_);
  EXPECT_EQ(loaded->SystemTable, firmware().systemTable());
  // The code memory type follows from the subsystem chosen in the first line of the test.
  EXPECT_EQ(loaded->ImageCodeType, EfiBootServicesCode);
  EXPECT_EQ(loaded->ImageSize % PeBuilder::kSectionAlignment, 0u);
  ASSERT_NE(loaded->ImageBase, nullptr);
  // The headers are mapped along with the sections, so the image base starts with the DOS
  // signature.
  EXPECT_EQ(std::memcmp(loaded->ImageBase, "MZ", 2), 0);
  // The whole path is the device's, so nothing is left for the file path but its end.
  ASSERT_NE(loaded->FilePath, nullptr);
  EXPECT_EQ(devicePathToText(loaded->FilePath, 64), "End");
  // Unlike FilePath, which holds what is left after the device part, this protocol carries the
  // path as it was given to loadImage.
  const auto* full = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
      firmware().handles().find(image, gEfiLoadedImageDevicePathProtocolGuid));
  EXPECT_EQ(devicePathToText(full, 1024), devicePathToText(path));

  const auto loads = events("image-load");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]["device_path"], devicePathToText(path));
  EXPECT_EQ(loads[0]["status"], "EFI_SUCCESS");
}

TEST_F(ImageServiceTest, LoadImageReadsTheFileTheFilePathNodesName) {
  constexpr const char* kDisk = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)";
  OneFileVolume volume;
  volume.name = u"\\EFI\\BOOT\\BOOTX64.EFI";
  volume.contents = PeBuilder().build();
  std::vector<uint8_t> diskPath = devicePathFromText(kDisk);
  EFI_HANDLE disk = nullptr;
  ASSERT_EQ(firmware().handles().installProtocol(&disk, gEfiDevicePathProtocolGuid, diskPath.data()), EFI_SUCCESS);
  ASSERT_EQ(firmware().handles().installProtocol(&disk, gEfiSimpleFileSystemProtocolGuid, &volume.volume), EFI_SUCCESS);

  // The file name may come split over several nodes, as the firmware joins them.
  std::vector<uint8_t> path = devicePathFromText(std::string(kDisk) + "/\\EFI/BOOT\\BOOTX64.EFI");
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(images().loadImage(TRUE, imageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()), nullptr,
                               0, &image),
            EFI_SUCCESS);
  // The two file nodes "\EFI" and "BOOT\BOOTX64.EFI" must be joined with a single separator
  // between them.
  EXPECT_EQ(volume.lastOpened, volume.name);
  EXPECT_EQ(volume.openHandles, 0) << "every handle LoadImage opened is closed";
  auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(firmware().handles().find(image, gEfiLoadedImageProtocolGuid));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->DeviceHandle, disk);
  // The loaded image keeps the nodes as they came; the joining is for opening the file alone.
  EXPECT_EQ(devicePathToText(loaded->FilePath, 1024), "File(\\EFI)/File(BOOT\\BOOTX64.EFI)");

  std::vector<uint8_t> missing = devicePathFromText(std::string(kDisk) + "/\\EFI\\other.efi");
  EXPECT_EQ(images().loadImage(TRUE, imageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(missing.data()),
                               nullptr, 0, &image),
            EFI_NOT_FOUND);
  // The volume is opened before the file turns out to be missing, so the failing route has to
  // close it too.
  EXPECT_EQ(volume.openHandles, 0);
}

TEST_F(ImageServiceTest, LoadImageRefusesWhatItCannotRunWithTheStatusUefiGives) {
  std::vector<uint8_t> truncated = PeBuilder().build();
  // Cut after 100 bytes, so the file begins like an image but lacks most of its content.
  truncated.resize(100);
  // Code a W^X image would have to leave writable.
  std::vector<uint8_t> writableCode = PeBuilder().build();
  // Offset 70 of the optional header is the DllCharacteristics field.
  writeLe16(&writableCode[PeBuilder::kOptionalHeaderOffset + 70], pe::kDllNxCompatible);
  // The flags are the last field of a 40-byte section header, at offset 36. The write flag is
  // added with OR so that the section keeps the flags it had.
  const size_t textFlags = PeBuilder().sectionTableOffset() + 36;
  writeLe32(&writableCode[textFlags], readLe32(&writableCode[textFlags]) | pe::kSectionWrite);
  // Taken before the first load, so the comparison at the end covers all the cases together.
  const size_t mapBefore = firmware().pool().memoryMap().size();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    EFI_STATUS status;
  };
  // EFI_UNSUPPORTED stands for a proper image of another kind, by machine or by PE format. Files
  // that are damaged, carry a behaviour that cannot be used or break the memory rules give
  // EFI_LOAD_ERROR.
  const std::vector<Case> cases = {
      {"foreign machine", PeBuilder().machine(pe::kMachineAArch64).build(), EFI_UNSUPPORTED},
      {"PE32", PeBuilder().format(PeBuilder::Format::Pe32).machine(pe::kMachineI386).build(), EFI_UNSUPPORTED},
      {"truncated", truncated, EFI_LOAD_ERROR},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}, EFI_LOAD_ERROR},
      {"empty", {}, EFI_LOAD_ERROR},
      {"malformed behaviour", PeBuilder().behaviourText("{\"action\": \"fly\"}").build(), EFI_LOAD_ERROR},
      {"behaviour not JSON", PeBuilder().behaviourText("print hello").build(), EFI_LOAD_ERROR},
      {"relocation outside the image", test::relocatedImage({pe::kRelocDir64 << 12 | 0x20}, 0x7FFFF000),
       EFI_LOAD_ERROR},
      {"writable code in a W^X image", writableCode, EFI_LOAD_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = c.file;
    // Starts with a non-null value so that the check below proves loadImage cleared the handle on
    // failure.
    EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(1);
    // An empty vector may return a null pointer, and a null buffer would mean loading by path,
    // which ends in a different status. Any non-null address will do here, as the size is 0.
    EXPECT_EQ(images().loadImage(FALSE, imageHandle(), nullptr,
                                 file.empty() ? reinterpret_cast<VOID*>(&image) : file.data(), file.size(), &image),
              c.status);
    EXPECT_EQ(image, nullptr);
  }
  EXPECT_EQ(firmware().handles().handlesWith(gEfiLoadedImageProtocolGuid).size(), 1u) << "only the driver's own image";
  // Refused loads are recorded on the timeline too, one event per case.
  EXPECT_EQ(events("image-load").size(), cases.size());
  EXPECT_EQ(firmware().pool().memoryMap().size(), mapBefore) << "no pages are left behind";
}

TEST_F(ImageServiceTest, LoadImageChecksItsArguments) {
  std::vector<uint8_t> file = PeBuilder().build();
  EFI_HANDLE image = nullptr;
  EXPECT_EQ(images().loadImage(FALSE, imageHandle(), nullptr, file.data(), file.size(), nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(images().loadImage(FALSE, nullptr, nullptr, file.data(), file.size(), &image), EFI_INVALID_PARAMETER);
  // A valid address but no handle of an image, so it must not be accepted as the parent.
  EFI_HANDLE notAnImage = reinterpret_cast<EFI_HANDLE>(&file);
  EXPECT_EQ(images().loadImage(FALSE, notAnImage, nullptr, file.data(), file.size(), &image), EFI_INVALID_PARAMETER);
  // With neither a buffer nor a path there is no source at all, which counts as not found and not
  // as a bad argument.
  EXPECT_EQ(images().loadImage(FALSE, imageHandle(), nullptr, nullptr, 0, &image), EFI_NOT_FOUND);

  // A path no device answers, and one without an end node.
  std::vector<uint8_t> nowhere = devicePathFromText("PciRoot(0x0)/Pci(0x3,0x0)/\\EFI\\BOOT\\BOOTX64.EFI");
  EXPECT_EQ(images().loadImage(TRUE, imageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(nowhere.data()),
                               nullptr, 0, &image),
            EFI_NOT_FOUND);
  // Without an end node the path runs on past any size a real path has; the
  // buffer holds all of it, so nothing is read outside.
  std::vector<uint8_t> endless;
  while (endless.size() <= ImageService::kMaxDevicePathBytes) {
    // One 6-byte PCI node: type, subtype, a two-byte length of 6 and two data bytes. Each node is
    // valid by itself, so the total size is what has to stop the walk.
    endless.insert(endless.end(), {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0});
  }
  EXPECT_EQ(images().loadImage(TRUE, imageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(endless.data()),
                               nullptr, 0, &image),
            EFI_INVALID_PARAMETER);
}

TEST_F(ImageServiceTest, StartImageRunsTheBehaviourAndHandsOverItsExitData) {
  EFI_HANDLE image = loadBehaviour(
      {{"action", "return"}, {"status", "EFI_LOAD_ERROR"}, {"exit_data", "no recovery"}, {"stall_us", 2500}});
  // Counted after the load, so the difference below comes from startImage alone.
  const size_t buffersBefore = poolBuffersInUse();
  const uint64_t before = firmware().clock().nowUs();
  UINTN size = 0;
  CHAR16* data = nullptr;
  EXPECT_EQ(images().startImage(image, &size, &data), EFI_LOAD_ERROR);
  // The stall moves the simulated clock by exactly the 2500 microseconds requested, so the test
  // does not depend on real time.
  EXPECT_EQ(firmware().clock().nowUs() - before, 2500u);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(data)), u"no recovery");
  // The size is in bytes with the terminator: 11 characters and a NUL make 24.
  EXPECT_EQ(size, sizeof(u"no recovery"));
  EXPECT_EQ(poolBuffersInUse(), buffersBefore + 1) << "the caller owns the exit data";
  // Freeing through the firmware's pool shows that the data was allocated there, as a UEFI caller
  // expects.
  EXPECT_EQ(firmware().pool().free(data), EFI_SUCCESS);

  const auto starts = events("image-start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["status"], "EFI_LOAD_ERROR");
  EXPECT_EQ(starts[0]["exit_data"], "no recovery");
  // A finished application is gone, so it cannot be started twice.
  EXPECT_FALSE(images().isImage(image));
  EXPECT_EQ(images().startImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImageServiceTest, StartImageWithoutExitDataPointersFreesTheData) {
  EFI_HANDLE image = loadBehaviour({{"exit_data", "ignored"}});
  const size_t buffersBefore = poolBuffersInUse();
  // With no pointers to hand the data over, the caller could not free it, so startImage has to do
  // so itself.
  EXPECT_EQ(images().startImage(image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(poolBuffersInUse(), buffersBefore);
}

// The context is the test's int counter, which has to outlive the event.
VOID EFIAPI countCall(EFI_EVENT, VOID* context) { ++*static_cast<int*>(context); }

TEST_F(ImageServiceTest, AnOsLoaderExitsBootServicesAndEndsTheBoot) {
  int exitNotified = 0;
  EFI_EVENT event = nullptr;
  ASSERT_EQ(firmware().events().createEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, countCall, &exitNotified,
                                            nullptr, &event),
            EFI_SUCCESS);
  EFI_HANDLE image = loadBehaviour({{"print", "taking over"}, {"action", "os-loader"}});
  // Taking over is signalled by an exception that passes through startImage. If the call did
  // return, FAIL would report it and leave the test.
  try {
    images().startImage(image, nullptr, nullptr);
    FAIL() << "an OS loader never returns";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::OsLoader);
  }
  // The loader's exit from boot services signals the event once.
  EXPECT_EQ(exitNotified, 1);
  const auto starts = events("image-start");
  // The start is still recorded, although startImage ended by throwing.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["os_loader"], true);
  EXPECT_EQ(events("exit-boot-services").size(), 1u);
}

TEST_F(ImageServiceTest, ExitReturnsFromTheRunningImageOnly) {
  // Static so that the lambda can use them without capturing anything. They are set again on
  // entry, before the image starts.
  static ImageService* service = nullptr;
  static EFI_HANDLE other = nullptr;
  service = &images();
  other = loadFromBuffer(PeBuilder().build());
  EFI_HANDLE image = images().registerNativeImage({}, [](EFI_HANDLE self, EFI_SYSTEM_TABLE*) -> EFI_STATUS {
    // An image loaded but never started is unloaded by Exit; a running one that is not this is refused.
    EXPECT_EQ(service->exit(other, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
    EXPECT_FALSE(service->isImage(other));
    // Exit ends the running image by leaving the lambda, so control goes straight back to
    // startImage, which returns EFI_ABORTED. The failure on the next line is reached only if Exit
    // comes back.
    service->exit(self, EFI_ABORTED, 0, nullptr);
    ADD_FAILURE() << "Exit returned to the image";
    return EFI_SUCCESS;
  });
  EXPECT_EQ(images().startImage(image, nullptr, nullptr), EFI_ABORTED);
  // Leaving through Exit must also reset the record of which image is running.
  EXPECT_EQ(images().runningImage(), nullptr);
  EXPECT_EQ(images().exit(image, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER) << "started and no longer running";
}

TEST_F(ImageServiceTest, UnloadImageFreesWhatWasNeverStarted) {
  EFI_HANDLE image = loadFromBuffer(PeBuilder().subsystem(pe::kSubsystemEfiBootServiceDriver).build());
  EXPECT_EQ(images().unloadImage(image), EFI_SUCCESS);
  // The handle itself is gone, not just the image on it, so a second unload is given an unknown
  // handle and refuses it as an invalid argument.
  EXPECT_FALSE(firmware().handles().isHandle(image));
  EXPECT_EQ(images().unloadImage(image), EFI_INVALID_PARAMETER);

  // A driver that started stays loaded, and without an Unload function it stays for good.
  EFI_HANDLE driver = loadFromBuffer(PeBuilder().subsystem(pe::kSubsystemEfiBootServiceDriver).build());
  // The same kind of file as above, but started this time. Drivers stay resident after a
  // successful return, whereas a finished application is removed.
  EXPECT_EQ(images().startImage(driver, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(images().isImage(driver));
  EXPECT_EQ(images().unloadImage(driver), EFI_UNSUPPORTED);
}

TEST_F(ImageServiceTest, ThePrintedLinesReachTheConsole) {
  // The consoles must be installed before the start, so that the printed lines have a screen to
  // land on.
  installConsoles(firmware(), machine());
  EFI_HANDLE image = loadBehaviour({{"print", {"first line", "second line"}}});
  EXPECT_EQ(images().startImage(image, nullptr, nullptr), EFI_SUCCESS);
  // The search looks for the text anywhere on the screen, so the test does not depend on where the
  // lines are placed.
  const std::string screen = firmware().console().screenText();
  EXPECT_NE(screen.find("first line"), std::string::npos) << screen;
  EXPECT_NE(screen.find("second line"), std::string::npos) << screen;
}

}  // namespace
}  // namespace qx::host
