/*
 * Builds machines from JSON descriptions and reads their firmware volumes through the Firmware
 * Volume 2 protocol, checking which files and sections come back. A test calls build, finds a
 * volume with fv by its device path and then calls the protocol on it. Buffers that the volume
 * allocates come from the fixture's pool, where the tests free them and can ask whether any
 * remain. The host can also change a volume through the FirmwareVolume object behind the protocol,
 * and later protocol reads see the change.
 */
#include <cstring>

#include <gtest/gtest.h>
#include <uefi/Protocol/FirmwareVolume2.h>

#include "host/common/GuidText.h"
#include "host/core/EventService.h"
#include "host/core/HandleDatabase.h"
#include "host/core/Pool.h"
#include "host/core/VirtualClock.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/devices/firmware/FirmwareVolume.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/ImageFile.h"
#include "host/machine/MachineDescription.h"

namespace qx::host {
namespace {

// Written in capitals because the file walk compares these strings with the output of guidToText.
constexpr const char* kVolume = "8C8CE578-8A3D-4F1C-9935-896185C32DD3";
constexpr const char* kShell = "7C04A583-9E3E-4F1C-AD65-E05268D0B4D1";
constexpr const char* kDriver = "A1B2C3D4-1111-4222-8333-944455556666";

// Dereferences the parse result unchecked, so it is meant for well-formed constants only.
EFI_GUID guid(const char* text) { return *parseGuid(text); }

class FirmwareVolumeDevice : public ::testing::Test {
 protected:
  // The description knows one image, "shell", with an empty entry; a file that names another image
  // is refused. model_ is set only when the build succeeds, since a wrong description throws.
  void build(const nlohmann::json& devices) {
    nlohmann::json description{{"devices", devices}, {"images", {{"shell", nlohmann::json::object()}}}};
    // The last argument makes the volumes allocate from pool_, which is why the tests can free
    // their buffers there.
    model_ = buildMachineDevices(handles_, nullptr, description, "/", [this]() -> Pool& { return pool_; });
  }

  // One volume with three files. The first names no type and reads as an application, and it alone
  // has a "ui" name, so it has two sections. The second shares its image but is a driver, and the
  // third carries four raw bytes.
  static nlohmann::json volume() {
    return nlohmann::json::parse(std::string(R"([{"type": "firmware-volume", "name": "dxe", "guid": ")") + kVolume +
                                 R"(", "files": [
      {"guid": ")" + kShell + R"(", "image": "shell", "ui": "Shell"},
      {"guid": ")" + kDriver + R"(", "type": "driver", "image": "shell"},
      {"guid": "00000000-0000-0000-0000-0000000000AA", "type": "freeform", "raw": "51 58 00 FF"}]}])");
  }

  // The volume at Fv(guid); the machine also has the platform's DXE volume.
  EFI_FIRMWARE_VOLUME2_PROTOCOL* fv(const char* volumeGuid = kVolume) {
    // Goes to binary and back so that the text has the same spelling as the one made from each
    // handle's path.
    const std::string wanted = devicePathToText(devicePathFromText(std::string("Fv(") + volumeGuid + ")"));
    for (EFI_HANDLE handle : handles_.handlesWith(gEfiFirmwareVolume2ProtocolGuid)) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles_.find(handle, gEfiDevicePathProtocolGuid));
      // A handle without a path is skipped, and 4096 bytes bound the walk over the others.
      if (path != nullptr && devicePathToText(path, 4096) == wanted) {
        return static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(handles_.find(handle, gEfiFirmwareVolume2ProtocolGuid));
      }
    }
    // Null when no volume has that GUID; tests assert on it before they use the protocol.
    return nullptr;
  }

  // Each of clock_, events_ and handles_ is built on the one before it, so this order must stay.
  // model_ comes last and is therefore destroyed first, while the handles and the pool still
  // exist.
  Pool pool_;
  VirtualClock clock_;
  EventService events_{clock_};
  HandleDatabase handles_{events_};
  std::unique_ptr<DriverModel> model_;
};

TEST_F(FirmwareVolumeDevice, HandleCarriesTheVolumeAtItsPath) {
  build(volume());
  EXPECT_EQ(handles_.handlesWith(gEfiFirmwareVolume2ProtocolGuid).size(), 2u);  // and the DXE volume
  EXPECT_NE(fv(), nullptr);
}

// The volume the driver comes from holds the firmware's own applications,
// unless the description lists that volume itself.
constexpr const char* kDxeVolume = "5C60F367-A505-419A-859E-2A4FF6CA6FE5";
constexpr const char* kMenu = "9D8243E8-8381-453D-ACEB-C350EE7757CA";
constexpr const char* kDiagnostics = "AF8898C9-9B92-4556-8318-E425C9DE0A65";

TEST_F(FirmwareVolumeDevice, BuiltInDriverVolumeHoldsTheApplications) {
  // An empty device list still yields this volume.
  build(nlohmann::json::array());
  EFI_FIRMWARE_VOLUME2_PROTOCOL* io = fv(kDxeVolume);
  ASSERT_NE(io, nullptr);
  // Each is the file the description's reader makes of the same image entry.
  const struct {
    const char* file;
    const char* image;
    const char* prints;
  } kApplications[] = {{kMenu, "firmware-menu", "QX Firmware Menu"},
                       {kDiagnostics, "diagnostics", "QX System Diagnostics"}};
  for (const auto& application : kApplications) {
    // A named variable, because ReadSection takes the address of the GUID.
    const EFI_GUID name = guid(application.file);
    // A null image asks the volume to allocate the buffer, which the test then has to free.
    void* image = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    ASSERT_EQ(io->ReadSection(io, &name, EFI_SECTION_PE32, 0, &image, &size, &authentication), EFI_SUCCESS)
        << application.file;
    // The expected bytes are not written out here: the same kind of entry goes through the
    // description parser and buildImageFile, and the section must match the result byte for byte.
    const nlohmann::json entry{{"behaviour", {{"print", application.prints}}}};
    const MachineDescription described =
        parseMachineDescription(nlohmann::json{{"images", {{application.image, entry}}}}, "/");
    const std::vector<uint8_t> expected = buildImageFile(described.images.at(application.image));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size), expected)
        << application.image;
    pool_.free(image);
  }
}

TEST_F(FirmwareVolumeDevice, DescribedDriverVolumeHoldsOnlyItsFiles) {
  build(nlohmann::json::parse(std::string(R"([{"type": "firmware-volume", "guid": ")") + kDxeVolume +
                              R"(", "files": [{"guid": ")" + kDiagnostics + R"(", "image": "shell"}]}])"));
  // One volume, not two: the described volume takes the place of the built-in one and is not
  // merged with it.
  EXPECT_EQ(handles_.handlesWith(gEfiFirmwareVolume2ProtocolGuid).size(), 1u);
  EFI_FIRMWARE_VOLUME2_PROTOCOL* io = fv(kDxeVolume);
  ASSERT_NE(io, nullptr);
  const EFI_GUID menu = guid(kMenu);
  UINTN size = 0;
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINT32 authentication = 0;
  // A null Buffer pointer asks about the file without reading it, which is enough to show that the
  // menu is absent.
  EXPECT_EQ(io->ReadFile(io, &menu, nullptr, &size, &type, &attributes, &authentication), EFI_NOT_FOUND);
}

TEST_F(FirmwareVolumeDevice, ReadFileSizesCopiesAndAllocates) {
  build(volume());
  EFI_FIRMWARE_VOLUME2_PROTOCOL* io = fv();
  ASSERT_NE(io, nullptr);
  const EFI_GUID shell = guid(kShell);
  UINTN size = 0;
  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  // Starts at 1 so that the zero expected below shows that the call wrote it.
  UINT32 authentication = 1;
  // With a null Buffer pointer the call reports size and type and copies nothing.
  ASSERT_EQ(io->ReadFile(io, &shell, nullptr, &size, &type, &attributes, &authentication), EFI_SUCCESS);
  EXPECT_EQ(type, EFI_FV_FILETYPE_APPLICATION);
  EXPECT_EQ(authentication, 0u);
  ASSERT_GT(size, 8u);

  // The volume allocates when *Buffer is NULL; the stream opens with the PE32 section.
  void* buffer = nullptr;
  // Starts at 0 and is filled in by the call; it must agree with the size reported without a
  // buffer.
  UINTN allocated = 0;
  ASSERT_EQ(io->ReadFile(io, &shell, &buffer, &allocated, &type, &attributes, &authentication), EFI_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(allocated, size);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // A section starts with a four-byte header: its size in three bytes, lowest first, then its
  // type. Bytes 05 02 00 would mean 0x205, or 517, header included.
  const size_t sectionSize = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
  EXPECT_EQ(bytes[3], EFI_SECTION_PE32);
  EXPECT_EQ(std::memcmp(bytes + 4, "MZ", 2), 0);
  // Guards the next read, which needs a second section behind the first.
  ASSERT_LT(sectionSize, size);
  // Sections start at multiples of four, so a size of 517 puts the next header at 520 and its type
  // byte at 523.
  EXPECT_EQ(bytes[((sectionSize + 3) & ~size_t{3}) + 3], EFI_SECTION_USER_INTERFACE);  // the next section, aligned
  EXPECT_EQ(pool_.free(buffer), EFI_SUCCESS);

  // A caller's short buffer gets what fits and a warning.
  uint8_t small[6] = {};
  void* into = small;
  UINTN smallSize = sizeof small;
  EXPECT_EQ(io->ReadFile(io, &shell, &into, &smallSize, &type, &attributes, &authentication),
            EFI_WARN_BUFFER_TOO_SMALL);
  // The size stays at what was copied and does not grow to the size of the file.
  EXPECT_EQ(smallSize, sizeof small);
  EXPECT_EQ(std::memcmp(small + 4, "MZ", 2), 0);

  const EFI_GUID absent = guid("00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(io->ReadFile(io, &absent, nullptr, &size, &type, &attributes, &authentication), EFI_NOT_FOUND);
  // The successful read was freed above, and the calls without a buffer, with a short one or for
  // an absent file must not have allocated anything that stays.
  EXPECT_TRUE(pool_.outstanding().empty());
}

TEST_F(FirmwareVolumeDevice, ReadSectionByTypeAndInstance) {
  build(volume());
  EFI_FIRMWARE_VOLUME2_PROTOCOL* io = fv();
  ASSERT_NE(io, nullptr);
  const EFI_GUID shell = guid(kShell);
  UINT32 authentication = 0;

  void* image = nullptr;
  UINTN imageSize = 0;
  ASSERT_EQ(io->ReadSection(io, &shell, EFI_SECTION_PE32, 0, &image, &imageSize, &authentication), EFI_SUCCESS);
  // Unlike ReadFile, ReadSection leaves the header out, so the image starts at offset 0.
  EXPECT_EQ(std::memcmp(image, "MZ", 2), 0);
  pool_.free(image);

  void* name = nullptr;
  UINTN nameSize = 0;
  ASSERT_EQ(io->ReadSection(io, &shell, EFI_SECTION_USER_INTERFACE, 0, &name, &nameSize, &authentication), EFI_SUCCESS);
  // Five characters and the terminator at two bytes each make 12. The terminator counts, and the
  // string built from the bare pointer next relies on it.
  ASSERT_EQ(nameSize, 12u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(name)), u"Shell");
  pool_.free(name);

  struct Case {
    EFI_SECTION_TYPE type;
    UINTN instance;
    EFI_STATUS status;
  };
  // Instances count from 0 within the type asked for. With EFI_SECTION_ALL they count across the
  // whole file, so here 0 is the image, 1 the name and 2 is past the end.
  const Case cases[] = {
      {EFI_SECTION_PE32, 1, EFI_NOT_FOUND},  // only one image
      {EFI_SECTION_RAW, 0, EFI_NOT_FOUND},   // no such section
      {EFI_SECTION_ALL, 1, EFI_SUCCESS},     // the second section of any type
      {EFI_SECTION_ALL, 2, EFI_NOT_FOUND},
  };
  for (const Case& c : cases) {
    void* buffer = nullptr;
    UINTN size = 0;
    EXPECT_EQ(io->ReadSection(io, &shell, c.type, c.instance, &buffer, &size, &authentication), c.status)
        << int(c.type) << "/" << c.instance;
    // A failed read leaves the pointer null, so only buffers really handed out are freed.
    if (buffer != nullptr) pool_.free(buffer);
  }
  // A null Buffer pointer is an error here, while ReadFile takes it as a question about the size.
  EXPECT_EQ(io->ReadSection(io, &shell, EFI_SECTION_PE32, 0, nullptr, &imageSize, &authentication),
            EFI_INVALID_PARAMETER);

  // A raw section (a logo, an option ROM) is handed out as it stands.
  const EFI_GUID data = guid("00000000-0000-0000-0000-0000000000AA");
  void* raw = nullptr;
  UINTN rawSize = 0;
  ASSERT_EQ(io->ReadSection(io, &data, EFI_SECTION_RAW, 0, &raw, &rawSize, &authentication), EFI_SUCCESS);
  // The length comes from rawSize, so the zero byte in the data does not cut it short.
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(raw), static_cast<uint8_t*>(raw) + rawSize),
            (std::vector<uint8_t>{0x51, 0x58, 0x00, 0xFF}));
  pool_.free(raw);
  EXPECT_TRUE(pool_.outstanding().empty());
}

TEST_F(FirmwareVolumeDevice, GetNextFileWalksAllOrOneType) {
  build(volume());
  EFI_FIRMWARE_VOLUME2_PROTOCOL* io = fv();
  ASSERT_NE(io, nullptr);
  // Collects file names until the volume reports that none is left. A type that no file has ends
  // at the first call and gives an empty list.
  auto walk = [io](EFI_FV_FILETYPE wanted) {
    std::vector<std::string> names;
    // The volume keeps its place in this key, so it lives outside the loop. All zeros means start
    // at the first file.
    std::vector<uint8_t> key(io->KeySize, 0);
    // Bounds the walk in case the end is never reported; the volume has three files, so ten calls
    // are plenty.
    for (int guard = 0; guard < 10; ++guard) {
      // Set again on each pass, because the call writes the found file's type into it. Otherwise a
      // walk over all types would narrow to the type of the first file.
      EFI_FV_FILETYPE type = wanted;
      EFI_GUID name{};
      EFI_FV_FILE_ATTRIBUTES attributes = 0;
      UINTN size = 0;
      EFI_STATUS status = io->GetNextFile(io, key.data(), &type, &name, &attributes, &size);
      if (status == EFI_NOT_FOUND) break;
      EXPECT_EQ(status, EFI_SUCCESS);
      names.push_back(guidToText(name));
    }
    return names;
  };
  // Files come in the order of the description.
  EXPECT_EQ(walk(EFI_FV_FILETYPE_ALL),
            (std::vector<std::string>{kShell, kDriver, "00000000-0000-0000-0000-0000000000AA"}));
  EXPECT_EQ(walk(EFI_FV_FILETYPE_DRIVER), std::vector<std::string>{kDriver});
  EXPECT_TRUE(walk(EFI_FV_FILETYPE_PEIM).empty());
}

TEST_F(FirmwareVolumeDevice, HostPutsSectionsIntoFilesBeforeTheFirmwareReadsThem) {
  build(volume());
  EFI_FIRMWARE_VOLUME2_PROTOCOL* io = fv();
  // Gets from the protocol pointer to the host's own object, which can change the volume.
  FirmwareVolume* volume = FirmwareVolume::behind(io);
  ASSERT_NE(volume, nullptr);
  const EFI_GUID added = guid("6D33944A-EC75-4855-A54D-809C75241F6C");
  // No file has this GUID yet, so the call creates one.
  volume->putSection(added, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_PE32, {1, 2, 3}});
  volume->putSection(added, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_PE32, {4, 5}});  // replaces, keeps the file
  const EFI_GUID shell = guid(kShell);
  // The shell file exists already, so it gains a raw section beside its image and name.
  volume->putSection(shell, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_RAW, {9}});

  std::vector<uint8_t> key(io->KeySize, 0);
  EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
  EFI_GUID first{};
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  UINTN size = 0;
  // The new file comes before the described ones, though it was added after them.
  ASSERT_EQ(io->GetNextFile(io, key.data(), &type, &first, &attributes, &size), EFI_SUCCESS);
  EXPECT_EQ(guidToText(first), "6D33944A-EC75-4855-A54D-809C75241F6C");
  EXPECT_EQ(type, EFI_FV_FILETYPE_DRIVER);
  const auto replaced = volume->sectionData(added, EFI_SECTION_PE32);
  ASSERT_TRUE(replaced);
  // Only the second put's bytes remain; the two are not joined.
  EXPECT_EQ(std::vector<uint8_t>(replaced->begin(), replaced->end()), (std::vector<uint8_t>{4, 5}));

  VOID* buffer = nullptr;
  UINTN bufferSize = 0;
  UINT32 authentication = 0;
  ASSERT_EQ(io->ReadSection(io, &shell, EFI_SECTION_RAW, 0, &buffer, &bufferSize, &authentication), EFI_SUCCESS);
  EXPECT_EQ(bufferSize, 1u);
  pool_.free(buffer);
  EXPECT_TRUE(volume->sectionData(shell, EFI_SECTION_PE32));  // its other sections stay
  // The files behind the one put first read as before.
  const EFI_GUID last = guid("00000000-0000-0000-0000-0000000000AA");
  // Back to null, since the pointer still holds the freed buffer and would otherwise be taken as
  // memory supplied by the caller.
  buffer = nullptr;
  ASSERT_EQ(io->ReadSection(io, &last, EFI_SECTION_RAW, 0, &buffer, &bufferSize, &authentication), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bufferSize),
            (std::vector<uint8_t>{0x51, 0x58, 0x00, 0xFF}));
  pool_.free(buffer);
  // A null protocol has no volume behind it and is answered with null.
  EXPECT_EQ(FirmwareVolume::behind(nullptr), nullptr);
}

TEST_F(FirmwareVolumeDevice, WrongEntriesNameTheirPlace) {
  struct Case {
    const char* json;
    const char* where;
  };
  // The error names the narrowest place there is: the entry when "guid" is missing, the field when
  // its value is wrong. Of two files with the same GUID the second is blamed, so the first passes
  // with nothing but a GUID. A volume below a root bridge is refused at its own place among the
  // children.
  const Case cases[] = {
      {R"([{"type": "firmware-volume"}])", "$.devices[0]"},
      {R"([{"type": "firmware-volume", "guid": "nope"}])", "$.devices[0].guid"},
      {R"([{"type": "firmware-volume", "guid": "8C8CE578-8A3D-4F1C-9935-896185C32DD3",
           "files": [{"guid": "8C8CE578-8A3D-4F1C-9935-896185C32DD3", "image": "missing"}]}])",
       "$.devices[0].files[0].image"},
      {R"([{"type": "firmware-volume", "guid": "8C8CE578-8A3D-4F1C-9935-896185C32DD3",
           "files": [{"guid": "8C8CE578-8A3D-4F1C-9935-896185C32DD3"},
                     {"guid": "8C8CE578-8A3D-4F1C-9935-896185C32DD3"}]}])",
       "$.devices[0].files[1].guid"},
      {R"([{"type": "pci-root-bridge", "children": [
           {"type": "firmware-volume", "guid": "8C8CE578-8A3D-4F1C-9935-896185C32DD3"}]}])",
       "$.devices[0].children[0]"},
  };
  for (const Case& c : cases) {
    try {
      build(nlohmann::json::parse(c.json));
      // Reached only when the wrong description was accepted without an exception.
      ADD_FAILURE() << c.json;
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.path(), c.where) << error.what();
    }
  }
}

}  // namespace
}  // namespace qx::host
