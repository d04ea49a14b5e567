/*
 * Runs DetectTpmInterface against made-up registers and settings and checks which interface type
 * and idle bypass value it stores. SetUp puts the fake accessors into the PCD and hardware access
 * protocols that the boot services hand out, so calls through them land in two maps. A test fills
 * the maps, calls the detection and reads the settings back. The log of register addresses shows
 * whether the detection touched the hardware at all.
 */
#include "driver/firmware/TpmInterface.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include <qx/HardwareAccess.h>

#include "driver/lib/DriverGlobals.h"
#include "driver/settings/DynamicSettings.h"
#include "tests/support/DriverFixture.h"

namespace {

// The two TPM settings, by token, and every register read.
std::map<UINTN, UINT8> gSettings;
std::map<UINT64, UINT32> gRegisters;
// Addresses in the order they were read, absent registers included. A test clears it just before
// the call it wants to observe.
std::vector<UINT64> gReads;

UINT8 EFIAPI Get8(const EFI_GUID* Guid, UINTN Token) {
  EXPECT_EQ(*Guid, TpmSettingsTokenSpaceGuid);
  // Asking count() first keeps operator[] from inserting a token that was never set; such a token
  // reads as 0.
  return gSettings.count(Token) ? gSettings[Token] : 0;
}

EFI_STATUS EFIAPI Set8(const EFI_GUID* Guid, UINTN Token, UINT8 Value) {
  EXPECT_EQ(*Guid, TpmSettingsTokenSpaceGuid);
  gSettings[Token] = Value;
  return EFI_SUCCESS;
}

UINT32 ReadRegister(UINT64 Address) {
  gReads.push_back(Address);
  // Nothing behind an address reads as all ones, as on the bus.
  return gRegisters.count(Address) ? gRegisters[Address] : 0xFFFFFFFF;
}

UINT8 EFIAPI MmioRead8(QX_HARDWARE_ACCESS_PROTOCOL*, UINT64 Address) {
  // Keeps the low byte of the 32-bit entry: 0x81 stays 0x81, and an absent register gives 0xFF.
  return static_cast<UINT8>(ReadRegister(Address));
}
UINT32 EFIAPI MmioRead32(QX_HARDWARE_ACCESS_PROTOCOL*, UINT64 Address) { return ReadRegister(Address); }

// The firmware's own protocols, their members replaced by the two tables
// above for the length of a test (or these, when the firmware has none).
EFI_PCD_PROTOCOL gPcd{};
QX_HARDWARE_ACCESS_PROTOCOL gHardware{};

// Returns the instance already registered under the GUID, or registers own and returns that. The
// protocol database keeps the pointer and no copy, so own must have static lifetime.
template <typename Protocol>
Protocol* LocateOrInstall(const EFI_GUID& guid, Protocol* own) {
  VOID* found = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&guid, nullptr, &found))) return static_cast<Protocol*>(found);
  // A null handle asks the boot services to create a new one for the interface.
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &guid, EFI_NATIVE_INTERFACE, own), EFI_SUCCESS);
  return own;
}

constexpr UINT64 kAccess = TpmLocality0Base + TpmAccessRegister;
constexpr UINT64 kCapability = TpmLocality0Base + TpmInterfaceCapabilityRegister;
constexpr UINT64 kInterfaceId = TpmLocality0Base + TpmInterfaceIdRegister;

class TpmInterfaceTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override {
    gSettings = {{ActiveTpmInterfaceTypeToken, TpmSettingNotDetected}, {CrbIdleBypassToken, TpmSettingNotDetected}};
    gRegisters.clear();
    gReads.clear();
    EFI_PCD_PROTOCOL* pcd = LocateOrInstall(gEfiPcdProtocolGuid, &gPcd);
    pcd->Get8 = Get8;
    pcd->Set8 = Set8;
    QX_HARDWARE_ACCESS_PROTOCOL* hardware = LocateOrInstall(gQxHardwareAccessProtocolGuid, &gHardware);
    hardware->MmioRead8 = MmioRead8;
    hardware->MmioRead32 = MmioRead32;
  }
};

// One row: the registers present, and the two settings expected afterwards. TpmSettingNotDetected
// as idleBypass means that the setting keeps its starting value.
struct DetectionCase {
  const char* name;
  std::map<UINT64, UINT32> registers;
  UINT8 type;
  UINT8 idleBypass;
};

TEST_F(TpmInterfaceTest, DetectsTheInterfaceFromTheRegisters) {
  // The two CRB rows differ in one bit of the interface id, 0x4011 against 0x4211, and that bit
  // (0x200) moves the expected bypass from 0 to 1. The FIFO rows share their id and differ in the
  // capability register alone.
  const DetectionCase cases[] = {
      {"no TPM: the access register reads all ones", {}, TpmInterfaceNone, TpmSettingNotDetected},
      {"CRB without idle bypass", {{kAccess, 0x81}, {kInterfaceId, 0x4011}, {kCapability, 0}}, TpmInterfaceCrb, 0},
      {"CRB with idle bypass", {{kAccess, 0x81}, {kInterfaceId, 0x4211}, {kCapability, 0}}, TpmInterfaceCrb, 1},
      {"CRB type without the CRB capability is TIS",
       {{kAccess, 0x81}, {kInterfaceId, 0x0011}, {kCapability, 0}},
       TpmInterfaceTis,
       TpmSettingNotDetected},
      {"FIFO",
       {{kAccess, 0x81}, {kInterfaceId, 0x2000}, {kCapability, 0x30000000}},
       TpmInterfaceFifo,
       TpmSettingNotDetected},
      {"FIFO capability of an older interface version is TIS",
       {{kAccess, 0x81}, {kInterfaceId, 0x2000}, {kCapability, 0x20000000}},
       TpmInterfaceTis,
       TpmSettingNotDetected},
      {"legacy TIS (interface id reads all ones)",
       {{kAccess, 0x81}, {kCapability, 0x30000000}},
       TpmInterfaceTis,
       TpmSettingNotDetected},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A stored type is kept by the detection, so each row must start undetected; otherwise the
    // TpmInterfaceNone of the first row would answer for the rest.
    gSettings = {{ActiveTpmInterfaceTypeToken, TpmSettingNotDetected}, {CrbIdleBypassToken, TpmSettingNotDetected}};
    gRegisters = c.registers;
    DetectTpmInterface();
    EXPECT_EQ(gSettings[ActiveTpmInterfaceTypeToken], c.type);
    EXPECT_EQ(gSettings[CrbIdleBypassToken], c.idleBypass);
  }
}

TEST_F(TpmInterfaceTest, AStoredTypeIsKeptWithoutReadingTheRegisters) {
  // TpmInterfaceNone is a stored result like the others, so a machine found to have no TPM is not
  // probed again.
  for (UINT8 stored : {TpmInterfaceTis, TpmInterfaceFifo, TpmInterfaceNone}) {
    SCOPED_TRACE(static_cast<int>(stored));
    gSettings[ActiveTpmInterfaceTypeToken] = stored;
    gReads.clear();
    DetectTpmInterface();
    EXPECT_EQ(gSettings[ActiveTpmInterfaceTypeToken], stored);
    EXPECT_EQ(gSettings[CrbIdleBypassToken], TpmSettingNotDetected);
    EXPECT_TRUE(gReads.empty());
  }
}

TEST_F(TpmInterfaceTest, AStoredCrbTypeOnlyProbesAnUndetectedIdleBypass) {
  gRegisters = {{kAccess, 0x81}, {kInterfaceId, 0x4211}};
  gSettings[ActiveTpmInterfaceTypeToken] = TpmInterfaceCrb;
  DetectTpmInterface();
  EXPECT_EQ(gSettings[CrbIdleBypassToken], 1);
  // With the type already known, the interface id is the one register needed; access and
  // capability stay unread.
  EXPECT_EQ(gReads, std::vector<UINT64>{kInterfaceId});

  gReads.clear();
  // A stored 0 is an answer, distinct from not detected. The register still holds 0x4211, so a
  // fresh probe would have turned it into 1.
  gSettings[CrbIdleBypassToken] = 0;
  DetectTpmInterface();
  EXPECT_EQ(gSettings[CrbIdleBypassToken], 0);
  EXPECT_TRUE(gReads.empty());
}

}  // namespace
