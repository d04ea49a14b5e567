/*
 * Runs BootLoadOption against simulated firmware and checks what an attempt leaves behind: the
 * status in the entry, the reported status codes, the ready-to-boot signal, the watchdog and the
 * boot variables. The fixture swaps the SetVariable service for a recorder that passes each call
 * on, so a test can check both the order of the writes and the final contents of the store.
 * Devices that serve generated PE images stand at the path an option names, and the image's
 * scripted return status drives the outcome. The recorder and the signal counter are globals,
 * because firmware callbacks are plain functions, and SetUp resets them for each test.
 */
#include "driver/boot/BootLoadOption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/bootopt/LoadOption.h"
#include "driver/core/DriverState.h"
#include "driver/firmware/StatusReport.h"
#include "driver/lib/DriverGlobals.h"
#include "host/images/PeBuilder.h"
#include "tests/driver/boot/TestBootDevices.h"
#include "tests/driver/firmware/StatusCodeRecorder.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using qx::test::Bytes;
using qx::test::endOfPath;
using qx::test::join;
using qx::test::testDeviceNode;

// Writes of BootCurrent and BootNext as the driver makes them.
struct BootVariableWrite {
  std::u16string name;
  UINT32 attributes;
  Bytes data;
};
// In call order, which the tests rely on. A write is recorded before it is forwarded, so one that
// the real service rejects is listed too.
std::vector<BootVariableWrite> gWrites;
EFI_SET_VARIABLE gRealSetVariable = nullptr;

// Stands in for the runtime service while a test runs. It must forward the call, since the tests
// also read the variables back from the store.
EFI_STATUS EFIAPI RecordSetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN Size,
                                    const VOID* Data) {
  // A null name becomes an empty string just for the comparison; the caller's own pointer is what
  // gets forwarded.
  std::u16string name = Name != nullptr ? Name : u"";
  if (name == u"BootCurrent" || name == u"BootNext") {
    const uint8_t* bytes = static_cast<const uint8_t*>(Data);
    // A deletion passes no data and is recorded with empty bytes, which is how the tests tell it
    // from a write of a number.
    gWrites.push_back({name, Attributes, bytes != nullptr ? Bytes(bytes, bytes + Size) : Bytes{}});
  }
  return gRealSetVariable(Name, Guid, Attributes, Size, Data);
}

int gReadyToBootSignals = 0;
VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID*) { ++gReadyToBootSignals; }

// The application category lets an option through without the boot lists; RefusesWhatItMayNotBoot
// shows the refusal when only the active bit is set.
constexpr UINT32 kActiveApplication = LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP;

// Builds an image whose entry point returns the named status, so the name decides what the boot
// attempt sees.
Bytes imageReturning(const char* status) { return qx::host::PeBuilder().behaviour({{"status", status}}).build(); }

class BootLoadOptionTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override {
    InitializeDriverState();
    gWrites.clear();
    // The real service has to be saved before the hook goes in; in the other order the recorder
    // would forward to itself without end.
    gRealSetVariable = gRT->SetVariable;
    gRT->SetVariable = RecordSetVariable;
    gReadyToBootSignals = 0;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr, &gEfiEventReadyToBootGuid,
                                 &event),
              EFI_SUCCESS);
  }
  // The service pointer goes back first, so the hook does not outlast the test. Each option then
  // gives up its exit data before its own contents are freed.
  void TearDown() override {
    gRT->SetVariable = gRealSetVariable;
    for (BDS_LOAD_OPTION& option : options_) {
      FreeLoadOptionExitData(&option, 1);
      FreeLoadOption(&option);
    }
  }

  // The reference points into a vector, so the next call may move the elements and leave it
  // dangling. Finish with one option before asking for another.
  BDS_LOAD_OPTION& option(UINTN number, const Bytes& path, UINT32 attributes = kActiveApplication) {
    options_.emplace_back();
    EXPECT_EQ(InitializeLoadOption(&options_.back(), number, LoadOptionTypeBoot, attributes, u"Test",
                                   qx::test::asPath(path), nullptr, 0, nullptr),
              EFI_SUCCESS);
    return options_.back();
  }

  std::vector<EFI_STATUS_CODE_VALUE> progress() const { return recorder_.values(EFI_PROGRESS_CODE); }
  std::vector<EFI_STATUS_CODE_VALUE> errors() const { return recorder_.values(BdsMinorErrorCode); }

  qx::test::StatusCodeRecorder recorder_;
  std::vector<BDS_LOAD_OPTION> options_;
};

// Used both for the device that serves the file and for the option, so the option's path leads to
// that device.
const Bytes kLoaderPath = join({testDeviceNode(1), endOfPath()});

TEST_F(BootLoadOptionTest, StartsTheImageAndClearsBootCurrentAfterwards) {
  qx::test::LoadFileDevice device(kLoaderPath, imageReturning("EFI_SUCCESS"));
  setVariable(u"Boot0005", gEfiGlobalVariableGuid, qx::test::loadOptionBytes(kActiveApplication, u"Test", kLoaderPath));
  BDS_LOAD_OPTION& entry = option(5, kLoaderPath);

  BootLoadOption(&entry);

  EXPECT_EQ(entry.Status, EFI_SUCCESS);
  // The order matters as well as the values. The first code is the ready-to-boot report, which the
  // legacy option further down also produces.
  EXPECT_EQ(progress(), (std::vector<EFI_STATUS_CODE_VALUE>{0x03051001, 0x03058000, 0x03058001}));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(gReadyToBootSignals, 1);
  ASSERT_EQ(gWrites.size(), 2u);
  EXPECT_EQ(gWrites[0].name, u"BootCurrent");
  // Boot-service access (2) and runtime access (4) without the non-volatile bit (1), so the value
  // does not survive a power cycle.
  EXPECT_EQ(gWrites[0].attributes, 0x6u);
  // The option number 5 as a little-endian 16-bit value.
  EXPECT_EQ(gWrites[0].data, (Bytes{5, 0}));
  EXPECT_EQ(gWrites[1].name, u"BootCurrent");
  // The second write is the deletion made once the image has returned.
  EXPECT_TRUE(gWrites[1].data.empty());
  EXPECT_FALSE(variable(u"BootCurrent", gEfiGlobalVariableGuid));
  EXPECT_FALSE(firmware().watchdog().armed());
  // The device was asked with the boot policy TRUE, meaning a boot selection; the driver options
  // pass FALSE.
  EXPECT_TRUE(device.lastBootPolicy());
}

TEST_F(BootLoadOptionTest, AnOptionCreatedAtRunTimeIsStoredUnderTheLowestFreeNumber) {
  qx::test::LoadFileDevice device(kLoaderPath, imageReturning("EFI_SUCCESS"));
  for (uint8_t number : {0, 1}) {
    // Nodes 20 and 21 give the stored options paths that differ from the one being booted, so
    // neither matches it.
    Bytes other = join({testDeviceNode(static_cast<uint8_t>(20 + number)), endOfPath()});
    setVariable(number == 0 ? u"Boot0000" : u"Boot0001", gEfiGlobalVariableGuid,
                qx::test::loadOptionBytes(kActiveApplication, u"Other", other));
  }
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {0, 1});
  // No Boot0002 exists, yet BootNext names it, so 2 counts as taken. With 0 and 1 in use, the
  // lowest free number is 3.
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {2});
  BDS_LOAD_OPTION& entry = option(LoadOptionNumberUnassigned, kLoaderPath);
  ASSERT_TRUE(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid));

  BootLoadOption(&entry);

  EXPECT_EQ(entry.Status, EFI_SUCCESS);
  // The number goes into the variable only: the entry stays unassigned and BootOrder does not gain
  // the new option.
  EXPECT_EQ(entry.OptionNumber, LoadOptionNumberUnassigned);
  EXPECT_TRUE(variable(u"Boot0003", gEfiGlobalVariableGuid));
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{0, 1}));
  ASSERT_FALSE(gWrites.empty());
  // BootCurrent received the 3. The test's own BootNext value of 2 is not in the list, since
  // fixture writes do not pass through the hook.
  EXPECT_EQ(gWrites[0].data, (Bytes{3, 0}));
}

TEST_F(BootLoadOptionTest, BootNextIsGoneBeforeTheAttemptWhateverItsOutcome) {
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {7});
  BDS_LOAD_OPTION& entry = option(LoadOptionNumberUnassigned, kLoaderPath);  // no device holds the file
  // Marks the entry as the one BootNext chose. The recorded order then shows BootNext deleted
  // before BootCurrent is written, so a failing option is not retried at the next boot.
  entry.IsBootNext = 1;

  BootLoadOption(&entry);

  EXPECT_EQ(entry.Status, EFI_NOT_FOUND);
  EXPECT_FALSE(variable(u"BootNext", gEfiGlobalVariableGuid));
  ASSERT_GE(gWrites.size(), 2u);
  EXPECT_EQ(gWrites[0].name, u"BootNext");
  EXPECT_EQ(gWrites[1].name, u"BootCurrent");
  // BootCurrent stays for a failed load: nothing ran.
  EXPECT_TRUE(variable(u"BootCurrent", gEfiGlobalVariableGuid));
}

struct FailureCase {
  const char* name;
  Bytes file;  // empty: no device
  EFI_STATUS status;
  std::vector<EFI_STATUS_CODE_VALUE> errors;
};

TEST_F(BootLoadOptionTest, RecordsEachFailureInTheEntry) {
  Bytes pe32 = qx::host::PeBuilder().format(qx::host::PeBuilder::Format::Pe32).build();
  // A 32-bit image is well formed but not for this machine, which is why it yields EFI_UNSUPPORTED
  // and not the load error of the plain text.
  const FailureCase cases[] = {
      {"no file", {}, EFI_NOT_FOUND, {0x03051002}},
      {"not an image", {'n', 'o', 't', ' ', 'P', 'E'}, EFI_LOAD_ERROR, {0x03051002}},
      {"an image of another architecture", pe32, EFI_UNSUPPORTED, {0x03051002}},
      {"the image returns an error", imageReturning("EFI_DEVICE_ERROR"), EFI_DEVICE_ERROR, {0x03051003}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.clear();
    // Lives for one round, so the device of one case is gone before the next begins.
    std::optional<qx::test::LoadFileDevice> device;
    // The index of the case picks the node, 10 to 13, so the paths of the four cases stay
    // distinct.
    Bytes path = join({testDeviceNode(static_cast<uint8_t>(10 + (&c - cases))), endOfPath()});
    if (!c.file.empty()) device.emplace(path, c.file);
    BDS_LOAD_OPTION& entry = option(LoadOptionNumberUnassigned, path);
    BootLoadOption(&entry);
    EXPECT_EQ(entry.Status, c.status);
    EXPECT_EQ(errors(), c.errors);
    // Holds for loads that fail as well as for an image that ran and returned an error.
    EXPECT_FALSE(firmware().watchdog().armed());
  }
}

TEST_F(BootLoadOptionTest, RefusesWhatItMayNotBoot) {
  BDS_LOAD_OPTION empty{};
  // Active and of the application category, so the missing path is what gets it refused.
  empty.Attributes = kActiveApplication;
  BootLoadOption(&empty);
  EXPECT_EQ(empty.Status, EFI_INVALID_PARAMETER);

  // A boot-category option needs the maker's boot lists, which this
  // machine does not have.
  BDS_LOAD_OPTION& notAdmitted = option(LoadOptionNumberUnassigned, kLoaderPath, LOAD_OPTION_ACTIVE);
  BootLoadOption(&notAdmitted);
  EXPECT_EQ(notAdmitted.Status, EFI_UNSUPPORTED);

  // This driver starts no legacy option; nothing is loaded for it.
  Bytes bbs = join({qx::test::node(BBS_DEVICE_PATH, BBS_BBS_DP, {2, 0, 0, 0, 0}), endOfPath()});
  BDS_LOAD_OPTION& legacy = option(LoadOptionNumberUnassigned, bbs);
  BootLoadOption(&legacy);
  EXPECT_EQ(legacy.Status, EFI_UNSUPPORTED);

  EXPECT_TRUE(errors().empty());
  // A single code for three attempts: the first two are refused before the ready-to-boot step, the
  // legacy option after it.
  EXPECT_EQ(progress(), std::vector<EFI_STATUS_CODE_VALUE>{0x03051001});  // the legacy option's ready-to-boot
  // A null entry has nowhere to record a status; the call just has to return.
  BootLoadOption(nullptr);
}

// The firmware's own applications are not a boot of the machine.
EFI_STATUS EFIAPI NoFvFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, EFI_SECTION_TYPE, UINTN, VOID**,
                           UINTN*, UINT32*) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoFvFileData(const EFI_FIRMWARE_VOLUME2_PROTOCOL*, const EFI_GUID*, VOID**, UINTN*, EFI_FV_FILETYPE*,
                               EFI_FV_FILE_ATTRIBUTES*, UINT32*) {
  return EFI_NOT_FOUND;
}

// The volume and the option share node 4, so the search reaches the volume, whose stubs then
// report the file as missing. What counts is that a firmware file path raises neither the signal
// nor a progress code, unlike the failed loads from other devices.
TEST_F(BootLoadOptionTest, AFileInAFirmwareVolumeSignalsNoReadyToBoot) {
  Bytes volumePath = join({testDeviceNode(4), endOfPath()});
  EFI_FIRMWARE_VOLUME2_PROTOCOL volume{};
  volume.ReadSection = NoFvFile;
  volume.ReadFile = NoFvFileData;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &gEfiDevicePathProtocolGuid, volumePath.data(),
                                                   &gEfiFirmwareVolume2ProtocolGuid, &volume, nullptr),
            EFI_SUCCESS);
  // A firmware file node carries a 16-byte GUID as the file name; this one is just a filler value.
  Bytes file(16, 0x5A);
  Bytes path = join({testDeviceNode(4), qx::test::node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, file), endOfPath()});
  BDS_LOAD_OPTION& entry = option(LoadOptionNumberUnassigned, path);

  BootLoadOption(&entry);

  EXPECT_EQ(entry.Status, EFI_NOT_FOUND);
  EXPECT_EQ(gReadyToBootSignals, 0);
  EXPECT_TRUE(progress().empty());
}

}  // namespace
