/*
 * Tests the platform services as a driver meets them: status codes, settings, the CMOS and TPM
 * registers, and the HOB list. The fixture describes a machine, builds a firmware on it and
 * installs the services, and the tests then locate protocols by GUID and check both the answers
 * and the timeline. A power cycle is played by destroying the firmware and building another on the
 * same `Machine`, so what survives it is held by the machine. Interfaces located before such a
 * restart must be located again.
 */
#include <gtest/gtest.h>
#include <qx/HardwareAccess.h>
#include <uefi/Hob.h>
#include <uefi/Protocol/Pcd.h>
#include <uefi/Protocol/StatusCode.h>

#include <cstring>
#include <optional>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/platform/HobList.h"
#include "host/platform/PlatformServices.h"
#include "host/variables/VariableService.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kTokenSpace = {0x0D3FB176, 0x9569, 0x4D51, {0xA3, 0xEF, 0x7D, 0x61, 0xC6, 0x4F, 0xEA, 0xBA}};
constexpr EFI_GUID kCaller = {0x6D33944A, 0xEC75, 0x4855, {0xA5, 0x4D, 0x80, 0x9C, 0x75, 0x24, 0x1F, 0x6C}};

MachineSetting setting(std::string name, std::optional<EFI_GUID> space, uint64_t token, MachineSetting::Width width,
                       uint64_t number, std::vector<uint8_t> buffer = {}) {
  return MachineSetting{std::move(name), space, token, width, number, std::move(buffer)};
}

// Settings without a token space are reached by their number alone; the last one also needs
// `kTokenSpace`. The argument selects the TPM interface whose registers the machine shows.
MachineDescription describedMachine(std::string tpm) {
  using Width = MachineSetting::Width;
  MachineDescription description;
  description.settings = {
      setting("PlatformBootTimeout", std::nullopt, 0x160, Width::Uint16, 5),
      setting("ConInConnectOnDemand", std::nullopt, 0x1B3, Width::Boolean, 1),
      setting("PlatformFirmwareRevision", std::nullopt, 0x1F1, Width::Uint32, 0x00010000),
      setting("PlatformFirmwareVendor", std::nullopt, 0x156, Width::Pointer, 0, {'Q', 0, 'X', 0, 0, 0}),
      setting("ActiveTpmInterfaceType", kTokenSpace, 0x1001E, Width::Uint8, 0xFF),
  };
  description.hardware.tpm = std::move(tpm);
  // Pairs of index and byte over both CMOS banks. 0x0A is given with bit 7 set and 0xEB lies in
  // the extended bank; the CMOS test relies on both.
  description.hardware.cmos = {{0x0A, 0xA6}, {0xEB, 0x01}};
  return description;
}

class PlatformServicesTest : public ::testing::Test {
 protected:
  explicit PlatformServicesTest(std::string tpm = "none") : machine_(describedMachine(std::move(tpm))) {
    firmware_.emplace(machine_);
    installPlatformServices(*firmware_, machine_);
  }

  template <typename T>
  T* locate(const EFI_GUID& guid) {
    void* interface = nullptr;
    // `LocateProtocol` takes a GUID that is not const, hence the cast.
    EXPECT_EQ(firmware_->bootServices()->LocateProtocol(const_cast<EFI_GUID*>(&guid), nullptr, &interface),
              EFI_SUCCESS);
    return static_cast<T*>(interface);
  }

  std::vector<nlohmann::json> events(std::string_view kind) {
    return qx::test::lastBootEvents(machine_.timeline(), kind);
  }

  // Declared before the firmware, so it is built first and destroyed last, as the firmware is
  // built on it.
  Machine machine_;
  // Optional, so that a test can end a power-on with `reset()` and start the next with
  // `emplace()`.
  std::optional<Firmware> firmware_;
};

TEST_F(PlatformServicesTest, StatusCodesGoOnTheTimelineWithTheirNames) {
  auto* statusCodes = locate<EFI_STATUS_CODE_RUNTIME_PROTOCOL>(gEfiStatusCodeRuntimeProtocolGuid);
  ASSERT_NE(statusCodes, nullptr);
  struct {
    EFI_STATUS_CODE_DATA header;
    // The header states its own size, 20, and the 8 bytes that follow it. Only the 8 is reported
    // as `data_size`.
    uint8_t record[8];
  } data{{20, 8, kCaller}, {}};
  EXPECT_EQ(statusCodes->ReportStatusCode(EFI_PROGRESS_CODE, 0xF0F070B0, 0, &kCaller, nullptr), EFI_SUCCESS);
  EXPECT_EQ(statusCodes->ReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, 0x03051002, 0, &kCaller, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(statusCodes->ReportStatusCode(EFI_ERROR_CODE, 0x03058002, 0, &kCaller, &data.header), EFI_SUCCESS);
  EXPECT_EQ(statusCodes->ReportStatusCode(EFI_PROGRESS_CODE, 0x12345678, 7, nullptr, nullptr), EFI_SUCCESS);

  const auto codes = events("status-code");
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[0]["type"], EFI_PROGRESS_CODE);
  EXPECT_EQ(codes[0]["value"], 0xF0F070B0u);
  EXPECT_EQ(codes[0]["type_name"], "EFI_PROGRESS_CODE");
  EXPECT_EQ(codes[0]["value_name"], "entry checkpoint");
  EXPECT_EQ(codes[0]["caller_id"], "6D33944A-EC75-4855-A54D-809C75241F6C");
  EXPECT_EQ(codes[0]["data_size"], 0);
  // The type is a class combined with a severity, and both names are given, joined by a bar.
  EXPECT_EQ(codes[1]["type_name"], "EFI_ERROR_CODE|EFI_ERROR_MINOR");
  EXPECT_EQ(codes[1]["value_name"], "EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR");
  EXPECT_EQ(codes[2]["value_name"], "variable write failed");
  EXPECT_EQ(codes[2]["data_size"], 8);
  // A value without a known name is still recorded, just without the name field.
  EXPECT_FALSE(codes[3].contains("value_name"));
  EXPECT_EQ(codes[3]["instance"], 7);
}

TEST_F(PlatformServicesTest, SettingsAreServedByTokenNumberAndByTokenSpace) {
  auto* pcd = locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  auto* efiPcd = locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
  ASSERT_NE(pcd, nullptr);
  ASSERT_NE(efiPcd, nullptr);
  EXPECT_EQ(pcd->Get16(0x160), 5);
  EXPECT_EQ(pcd->GetBool(0x1B3), TRUE);
  EXPECT_EQ(pcd->Get32(0x1F1), 0x00010000u);
  EXPECT_EQ(pcd->GetSize(0x156), 6u);
  // Six bytes: two UTF-16 characters and their terminator, just as the description lists them.
  EXPECT_EQ(std::memcmp(pcd->GetPtr(0x156), u"QX", 6), 0);
  EXPECT_EQ(efiPcd->Get8(&kTokenSpace, 0x1001E), 0xFF);
  EXPECT_EQ(pcd->Get8Ex(&kTokenSpace, 0x1001E), 0xFF);
  // A token the machine lacks, or one asked in the wrong space, reads as nothing.
  EXPECT_EQ(pcd->Get8(0x1001E), 0);
  // Size and pointer show plainly that a token is missing. A value getter gives 0, which a real
  // setting may hold too.
  EXPECT_EQ(pcd->GetSize(0x999), 0u);
  EXPECT_EQ(pcd->GetPtr(0x999), nullptr);

  UINTN token = 0;
  ASSERT_EQ(pcd->GetNextToken(nullptr, &token), EFI_SUCCESS);
  // Starting from 0 gives the lowest token number and not the first one described: 0x156 is fourth
  // in the description.
  EXPECT_EQ(token, 0x156u);
  // A null start asks for the first token space, and the machine has just one.
  const EFI_GUID* space = nullptr;
  ASSERT_EQ(efiPcd->GetNextTokenSpace(&space), EFI_SUCCESS);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(*space, kTokenSpace);
}

TEST_F(PlatformServicesTest, SetChangesASettingOfItsOwnWidthOnly) {
  auto* pcd = locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  auto* efiPcd = locate<EFI_PCD_PROTOCOL>(gEfiPcdProtocolGuid);
  EXPECT_EQ(efiPcd->Set8(&kTokenSpace, 0x1001E, 3), EFI_SUCCESS);
  EXPECT_EQ(efiPcd->Get8(&kTokenSpace, 0x1001E), 3);
  EXPECT_EQ(pcd->SetBool(0x1B3, FALSE), EFI_SUCCESS);
  EXPECT_EQ(pcd->GetBool(0x1B3), FALSE);
  // The width must match even though the value 1 would fit, and the setting keeps its old value.
  EXPECT_EQ(pcd->Set32(0x160, 1), EFI_INVALID_PARAMETER) << "a 16-bit setting";
  EXPECT_EQ(pcd->Get16(0x160), 5);
  EXPECT_EQ(pcd->Set8(0x999, 1), EFI_NOT_FOUND);

  // A pointer setting keeps its address and takes at most its own size.
  void* vendor = pcd->GetPtr(0x156);
  UINTN size = 4;
  EXPECT_EQ(pcd->SetPtr(0x156, &size, const_cast<char16_t*>(u"A")), EFI_SUCCESS);
  // A shorter write lowers the reported size to 4, while the buffer stays where it was. Pointers
  // that a driver already holds therefore remain usable.
  EXPECT_EQ(pcd->GetSize(0x156), 4u);
  EXPECT_EQ(pcd->GetPtr(0x156), vendor);
  EXPECT_EQ(std::memcmp(vendor, u"A", 4), 0);
  size = 10;
  EXPECT_EQ(pcd->SetPtr(0x156, &size, const_cast<char16_t*>(u"Long")), EFI_INVALID_PARAMETER);
  // The limit is the setting's original 6 bytes, not the 4 now in use. The refused call writes
  // that limit into `size`, so the caller learns how much would fit.
  EXPECT_EQ(size, 6u);

  const auto writes = events("setting-write");
  // Every attempt is recorded, the three refused ones included, in the order of the calls: index 2
  // is the 32-bit write to a 16-bit setting.
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes[0]["name"], "ActiveTpmInterfaceType");
  EXPECT_EQ(writes[0]["token_space"], "0D3FB176-9569-4D51-A3EF-7D61C64FEABA");
  EXPECT_EQ(writes[0]["value"], 3);
  EXPECT_EQ(writes[2]["status"], "EFI_INVALID_PARAMETER");
}

TEST_F(PlatformServicesTest, SettingsStartAfreshAtEveryPowerOn) {
  auto* pcd = locate<PCD_PROTOCOL>(gPcdProtocolGuid);
  ASSERT_EQ(pcd->Set16(0x160, 9), EFI_SUCCESS);
  firmware_.reset();
  firmware_.emplace(machine_);
  installPlatformServices(*firmware_, machine_);
  // The 9 was held by the old firmware. The new one takes its settings from the description again,
  // which says 5.
  EXPECT_EQ(locate<PCD_PROTOCOL>(gPcdProtocolGuid)->Get16(0x160), 5);
}

TEST_F(PlatformServicesTest, TheCmosBanksKeepTheirBytesAcrossPowerOns) {
  auto* hardware = locate<QX_HARDWARE_ACCESS_PROTOCOL>(gQxHardwareAccessProtocolGuid);
  ASSERT_NE(hardware, nullptr);
  // The extended bank's register 0x6B is byte 0xEB of the CMOS.
  hardware->IoWrite8(hardware, CmosExtendedIndexPort, 0x6B);
  // The extended bank starts at 0x80, and 0x80 + 0x6B is 0xEB, described above as 0x01.
  EXPECT_EQ(hardware->IoRead8(hardware, CmosExtendedDataPort), 0x01);
  hardware->IoWrite8(hardware, CmosExtendedDataPort, 0x00);
  // Bit 7 of the standard index is the NMI mask, not part of the index.
  hardware->IoWrite8(hardware, CmosStandardIndexPort, 0x80 | 0x40);
  hardware->IoWrite8(hardware, CmosStandardDataPort, 0x5A);
  // The index written was 0xC0. Had bit 7 been kept, the byte would have landed there instead of
  // at 0x40.
  EXPECT_EQ(machine_.cmos()[0x40], 0x5A);
  EXPECT_EQ(machine_.cmos()[0xEB], 0x00);

  // No update is ever in progress, whatever register A holds.
  hardware->IoWrite8(hardware, CmosStandardIndexPort, 0x0A);
  // The described 0xA6 reads as 0x26 because bit 7, the update flag, is cleared on the way out.
  // Code that waits for the flag to drop would otherwise never go on.
  EXPECT_EQ(hardware->IoRead8(hardware, CmosStandardDataPort), 0x26);
  EXPECT_EQ(hardware->IoRead8(hardware, 0x80), 0xFF) << "a port nothing decodes";

  // Only writes to a data port are recorded, not the index writes. The index counts within its
  // bank, so the extended one reads 0x6B and not 0xEB.
  const auto writes = events("cmos-write");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (nlohmann::json{{"bank", "extended"}, {"index", 0x6B}, {"value", 0}}));
  EXPECT_EQ(writes[1], (nlohmann::json{{"bank", "standard"}, {"index", 0x40}, {"value", 0x5A}}));

  firmware_.reset();
  firmware_.emplace(machine_);
  installPlatformServices(*firmware_, machine_);
  // The earlier pointer belonged to the firmware that was just destroyed.
  hardware = locate<QX_HARDWARE_ACCESS_PROTOCOL>(gQxHardwareAccessProtocolGuid);
  hardware->IoWrite8(hardware, CmosStandardIndexPort, 0x40);
  EXPECT_EQ(hardware->IoRead8(hardware, CmosStandardDataPort), 0x5A);
}

// What the registers must read for one described interface. All ones means that nothing answers at
// that address.
struct TpmCase {
  const char* interface;
  uint8_t access;
  uint32_t interfaceId;
  uint32_t capability;
};

class TpmWindowTest : public PlatformServicesTest, public ::testing::WithParamInterface<TpmCase> {
 protected:
  // The parameter goes to the base constructor because the machine is described and the services
  // are installed there, before the test body runs.
  TpmWindowTest() : PlatformServicesTest(GetParam().interface) {}
};

TEST_P(TpmWindowTest, TheTpmRegistersTellTheInterfaceApart) {
  auto* hardware = locate<QX_HARDWARE_ACCESS_PROTOCOL>(gQxHardwareAccessProtocolGuid);
  constexpr UINT64 kBase = 0xFED40000;
  EXPECT_EQ(hardware->MmioRead8(hardware, kBase), GetParam().access);
  // These two registers tell the interfaces apart: "tis" answers only at 0x14, "crb" only at 0x30,
  // "fifo" at both and "none" at neither.
  EXPECT_EQ(hardware->MmioRead32(hardware, kBase + 0x30), GetParam().interfaceId);
  EXPECT_EQ(hardware->MmioRead32(hardware, kBase + 0x14), GetParam().capability);
  EXPECT_EQ(hardware->MmioRead32(hardware, 0xF80B0040), 0xFFFFFFFFu) << "nothing behind the PCI Express window";
}

// The interface string becomes part of the test's name, so each must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Interfaces, TpmWindowTest,
                         ::testing::Values(TpmCase{"none", 0xFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                           TpmCase{"tis", 0xA1, 0xFFFFFFFF, 0x20000000},
                                           TpmCase{"fifo", 0xA1, 0x00002000, 0x30000000},
                                           TpmCase{"crb", 0xA1, 0x00004211, 0xFFFFFFFF}),
                         [](const auto& info) { return std::string(info.param.interface); });

}  // namespace
}  // namespace qx::host

namespace qx::host {
namespace {

// The GUID HOB of `guid` in a HOB list, walked as DXE code walks it.
std::optional<std::vector<uint8_t>> guidHobData(const uint8_t* list, const EFI_GUID& guid) {
  for (const uint8_t* hob = list;;) {
    uint16_t type;
    uint16_t length;
    std::memcpy(&type, hob, 2);
    std::memcpy(&length, hob + 2, 2);
    // A HOB cannot be shorter than its 8-byte header. Stopping on such a length also matters for
    // 0, with which the walk would never move on.
    if (type == EFI_HOB_TYPE_END_OF_HOB_LIST || length < 8) return std::nullopt;
    if (type == EFI_HOB_TYPE_GUID_EXTENSION && std::memcmp(hob + 8, &guid, sizeof guid) == 0) {
      // The data follows the 8-byte header and the 16-byte GUID, up to the length the HOB states.
      return std::vector<uint8_t>(hob + 24, hob + length);
    }
    hob += length;
  }
}

TEST_F(PlatformServicesTest, TheHobListCarriesTheBootModeAndTheMemoryBuckets) {
  const auto* list = static_cast<const uint8_t*>(firmware_->configurationTable(gEfiHobListGuid));
  ASSERT_NE(list, nullptr);
  uint16_t type;
  uint32_t bootMode;
  uint64_t end;
  // The first HOB is the handoff record, with the boot mode at offset 0x0C and, at 48, the address
  // of the end of the list. That address is absolute, so it is used as a pointer below.
  std::memcpy(&type, list, 2);
  std::memcpy(&bootMode, list + 0x0C, 4);
  std::memcpy(&end, list + 48, 8);
  EXPECT_EQ(type, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(bootMode, BOOT_WITH_FULL_CONFIGURATION);
  std::memcpy(&type, reinterpret_cast<const uint8_t*>(end), 2);
  EXPECT_EQ(type, EFI_HOB_TYPE_END_OF_HOB_LIST);
  auto buckets = guidHobData(list, gEfiMemoryTypeInformationGuid);
  ASSERT_TRUE(buckets);
  // An entry takes 8 bytes, a memory type and a page count of 4 bytes each. The one extra entry
  // closes the table.
  EXPECT_EQ(buckets->size(), (HobList::defaultMemoryTypeBuckets().size() + 1) * 8);

  // Feedback stored in the variable reaches the next power-on's HOB; a torn table does not.
  const std::vector<uint8_t> feedback = {EfiBootServicesData, 0, 0, 0, 0x10, 0, 0, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0};
  // The feedback table is 16 bytes: one entry of 0x10 pages for boot services data and a closing
  // entry. Three bytes cannot hold even one entry, so the defaults return, with the size seen
  // above.
  for (const auto& [stored, expected] :
       std::vector<std::pair<std::vector<uint8_t>, size_t>>{{feedback, 16}, {{1, 2, 3}, buckets->size()}}) {
    // Attributes 0x3 are non-volatile plus boot-service access. Without the first, the variable
    // would not outlive the restart below.
    ASSERT_EQ(firmware_->variables().set(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, 0x3, stored),
              EFI_SUCCESS);
    firmware_.reset();
    firmware_.emplace(machine_);
    installPlatformServices(*firmware_, machine_);
    auto next = guidHobData(static_cast<const uint8_t*>(firmware_->configurationTable(gEfiHobListGuid)),
                            gEfiMemoryTypeInformationGuid);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size(), expected);
  }
}

}  // namespace
}  // namespace qx::host
