// The chipset's configuration window, the SMBIOS protocol and the POST query
// services, as the driver reaches them.
#include <gtest/gtest.h>

#include <qx/HardwareAccess.h>
#include <qx/PostServices.h>
#include <uefi/Protocol/Smbios.h>

#include "driver/firmware/FirmwareContext.h"
#include "host/core/HandleDatabase.h"
#include "host/hii/HiiInstaller.h"
#include "host/machine/DescriptionNode.h"
#include "host/platform/HardwareAccessService.h"
#include "host/platform/HobList.h"
#include "host/platform/PchConfigWindow.h"
#include "host/platform/PostServices.h"
#include "host/platform/SmbiosService.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

// Each test installs the service it needs from a small JSON description and then reaches it
// through the published protocol.
class ChipsetServicesTest : public DriverFixture {
 protected:
  template <typename T>
  T* protocol(const EFI_GUID& guid) {
    // Gives null when no handle carries the GUID, which lets a test check that a protocol is
    // absent. With several handles the last one listed is used.
    std::vector<EFI_HANDLE> handles = firmware().handles().handlesWith(guid);
    return handles.empty() ? nullptr : static_cast<T*>(firmware().handles().find(handles.back(), guid));
  }
  QX_HARDWARE_ACCESS_PROTOCOL* hardware() {
    return protocol<QX_HARDWARE_ACCESS_PROTOCOL>(gQxHardwareAccessProtocolGuid);
  }
  void installWindow(nlohmann::json hardwareSection) {
    auto* service = firmware().kept<host::HardwareAccessService>();
    auto* hobs = firmware().kept<host::HobList>();
    host::installPchConfigWindow(
        firmware(), service->mmio(), *hobs,
        host::PchSettings::fromDescription(host::DescriptionNode(nlohmann::json{{"hardware", hardwareSection}})));
    // Published after the window is installed, because installing it can add the status HOB that
    // the tests look up.
    hobs->publish();
  }
};

TEST_F(ChipsetServicesTest, ManagementEngineAndSpiRegistersThroughTheWindow) {
  installWindow({{"management_engine", {{"status", "0x00030010"}}}, {"spi_flash", {{"descriptor_override", true}}}});
  QX_HARDWARE_ACCESS_PROTOCOL* hw = hardware();
  // The address follows the PCI Express layout, with bits 20 and up for the bus, 15 to 19 for the
  // device and 12 to 14 for the function: 0xB0040 is device 22, function 0, register 0x40. In the
  // same way 0xFD010 is device 31, function 5, register 0x10.
  EXPECT_EQ(hw->MmioRead32(hw, 0xF80B0040), 0x00030010u);
  EXPECT_EQ(hw->MmioRead32(hw, 0xF80B0000) & 0xFFFF, 0x8086u);
  // The low 12 bits are masked off to leave the base address, through which the SPI registers are
  // then read directly.
  const UINT32 bar = hw->MmioRead32(hw, 0xF80FD010) & 0xFFFFF000;
  EXPECT_EQ(bar, 0xFE010000u);
  // Bit 13 reads as 0 when `descriptor_override` is true, so the strap is active when low.
  EXPECT_EQ(hw->MmioRead32(hw, bar + 4) & 0x2000, 0u);     // the strap is asserted
  EXPECT_EQ(hw->MmioRead32(hw, 0xF8100000), 0xFFFFFFFFu);  // no function there
  std::vector<nlohmann::json> reads = events("mmio-read");
  // One event for each of the five reads above, the one that found no function included.
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[0]["address"], "0xF80B0040");
  EXPECT_EQ(reads[0]["value"], "0x00030010");
  // A visible engine gives its status through the window, so no HOB is left for it.
  EXPECT_EQ(GetFirstGuidHob(&gMeStatusHobGuid), nullptr);
}

TEST_F(ChipsetServicesTest, HiddenManagementEngineLeavesItsStatusInTheHob) {
  installWindow({{"management_engine", {{"status", "0x00050000"}, {"hidden", true}}}});
  QX_HARDWARE_ACCESS_PROTOCOL* hw = hardware();
  // A hidden engine reads as all ones, like a function that does not exist, so its status has to
  // come from the HOB.
  EXPECT_EQ(hw->MmioRead32(hw, 0xF80B0000), 0xFFFFFFFFu);
  EFI_HOB_GUID_TYPE* hob = GetFirstGuidHob(&gMeStatusHobGuid);
  ASSERT_NE(hob, nullptr);
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<uint8_t*>(hob) + sizeof(EFI_HOB_GUID_TYPE), 4);
  EXPECT_EQ(word, 0x00050000u);
  // `flash_status` and `descriptor_override` together are refused while the description is read,
  // before anything is installed.
  EXPECT_THROW(host::PchSettings::fromDescription(host::DescriptionNode(nlohmann::json{
                   {"hardware", {{"spi_flash", {{"flash_status", 0}, {"descriptor_override", true}}}}}})),
               host::DescriptionError);
}

TEST_F(ChipsetServicesTest, SmbiosRecordsByTypeAndRecordsThatLie) {
  host::installSmbios(
      firmware(),
      host::DescriptionNode(nlohmann::json{{"smbios",
                                            {{{"type", 0}, {"formatted", "01 02"}, {"strings", {"QX"}}},
                                             {{"type", 1}, {"wake_up_type", 5}, {"strings", {"QX", "Model 7"}}},
                                             {{"raw", "01 40 00 00"}}}}}));  // says 64 bytes, holds 4
  auto* smbios = protocol<EFI_SMBIOS_PROTOCOL>(gEfiSmbiosProtocolGuid);
  ASSERT_NE(smbios, nullptr);
  // The reserved handle starts the search at the first record. `GetNext` writes back the handle it
  // found, so passing the same variable again continues from there.
  EFI_SMBIOS_HANDLE handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TYPE type = 1;
  EFI_SMBIOS_TABLE_HEADER* record = nullptr;
  ASSERT_EQ(smbios->GetNext(smbios, &handle, &type, &record, nullptr), EFI_SUCCESS);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(record->Length, 27);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(record)[0x18], 5);
  // The strings follow the 27 formatted bytes. "QX" and its terminator take three, so the second
  // string starts at 27 + 3.
  EXPECT_STREQ(reinterpret_cast<char*>(record) + 27 + 3, "Model 7");
  // The raw record also matches, since its first byte, the type, is 01.
  ASSERT_EQ(smbios->GetNext(smbios, &handle, &type, &record, nullptr), EFI_SUCCESS);
  EXPECT_EQ(record->Length, 0x40);  // what it claims stays readable: the bytes behind it are zero
  EXPECT_EQ(reinterpret_cast<uint8_t*>(record)[0x41], 0);
  EXPECT_EQ(smbios->GetNext(smbios, &handle, &type, &record, nullptr), EFI_NOT_FOUND);
  // A search that runs out puts the reserved handle back, so another call would start from the
  // beginning.
  EXPECT_EQ(handle, SMBIOS_HANDLE_PI_RESERVED);

  // Type 0x7F, length 4 and handle 0, then the two zeros that close an empty string set.
  uint8_t added[] = {0x7F, 4, 0, 0, 0, 0};
  EFI_SMBIOS_HANDLE newHandle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(smbios->Add(smbios, nullptr, &newHandle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(added)), EFI_SUCCESS);
  // The reserved value asks for a free handle. The three described records hold 0 to 2, so the new
  // one gets 3, whatever handle its header names.
  EXPECT_EQ(newHandle, 3);
  EXPECT_EQ(smbios->Remove(smbios, 3), EFI_SUCCESS);
  EXPECT_EQ(smbios->Remove(smbios, 3), EFI_INVALID_PARAMETER);
}

TEST_F(ChipsetServicesTest, PostQueriesAnswerAndTheMessageIsRegistered) {
  // Comes first because the POST message is handed out as an HII handle and a string id, which
  // need the HII database.
  installHii(firmware(), machine());
  host::installPostServices(
      firmware(), host::DescriptionNode(nlohmann::json{
                      {"post", {{"production", false}, {"message", {{"en-US", "Hi"}, {"de-DE", "Hallo"}}}}}}));
  auto* production = protocol<QX_PRODUCTION_FIRMWARE_QUERY_PROTOCOL>(gProductionFirmwareQueryGuid);
  ASSERT_NE(production, nullptr);
  EXPECT_EQ(production->IsProductionFirmware(), FALSE);
  // The description does not mention this query, so its protocol is not installed at all. A
  // setting of false, as for production above, is a real answer.
  EXPECT_EQ(protocol<QX_CONFIGURATION_COMPLETE_QUERY_PROTOCOL>(gConfigurationCompleteQueryGuid), nullptr);
  auto* message = protocol<QX_POST_MESSAGE_STRING_PROTOCOL>(gPostMessageStringProtocolGuid);
  ASSERT_NE(message, nullptr);
  EFI_HII_HANDLE hii = nullptr;
  UINT16 id = 0;
  EXPECT_EQ(message->GetPostMessageString(1, &hii, &id), EFI_SUCCESS);
  EXPECT_NE(hii, nullptr);
  EXPECT_EQ(id, host::kPostMessageStringId);
  EXPECT_EQ(message->GetPostMessageString(2, &hii, &id), EFI_NOT_FOUND);
  // Only the production query is recorded here; the two message lookups add no event of this kind.
  ASSERT_EQ(events("post-query").size(), 1u);
  EXPECT_EQ(events("post-query")[0]["answer"], false);
}

}  // namespace
}  // namespace qx::test
