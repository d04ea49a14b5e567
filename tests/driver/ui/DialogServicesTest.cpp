// The dialog scope bracket and the manufacturing-mode query, against the
// machine's dialog services.
#include <gtest/gtest.h>

#include "driver/firmware/StatusReport.h"
#include "driver/ui/DialogScope.h"
#include "driver/ui/ManufacturingMode.h"
#include "driver/ui/UiServiceCaches.h"
#include "host/dialogs/DialogServices.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::host::dialogs::DialogSettings;

// Caches are reset on both sides of each test, so nothing remembered about one test's services
// reaches another. The services are not installed in SetUp because some tests first need them
// absent.
class DialogServicesTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { ResetUiServiceCaches(); }
  void TearDown() override { ResetUiServiceCaches(); }
  void install(const DialogSettings& settings) { qx::host::dialogs::installDialogServices(firmware(), settings); }
};

TEST_F(DialogServicesTest, TheScopeIsLookedForAgainUntilItIsThere) {
  // With no services installed both calls pass without an event. The miss must not be remembered,
  // or the second pair below would log nothing either.
  BeginDialog(&BdsDriverGuid);
  EndDialog(&BdsDriverGuid);
  EXPECT_TRUE(events("dialog-scope").empty());

  install(DialogSettings{});
  BeginDialog(&BdsDriverGuid);
  EndDialog(&BdsDriverGuid);
  auto scope = events("dialog-scope");
  ASSERT_EQ(scope.size(), 2u);
  EXPECT_EQ(scope[0]["action"], "begin");
  EXPECT_EQ(scope[1]["action"], "end");
  EXPECT_EQ(scope[0]["guid"], "6D33944A-EC75-4855-A54D-809C75241F6C");
}

TEST_F(DialogServicesTest, ManufacturingModeComesFromTheQuery) {
  UINT8 record[ManufacturingRecordSize];
  EXPECT_FALSE(IsManufacturingProgramMode()) << "no query service";
  EXPECT_EQ(GetManufacturingRecord(record), EFI_NOT_FOUND);
  // The null check comes before the service lookup: the service is still absent, yet the result is
  // not EFI_NOT_FOUND.
  EXPECT_EQ(GetManufacturingRecord(nullptr), EFI_INVALID_PARAMETER);

  DialogSettings settings;
  settings.manufacturingMode = true;
  settings.manufacturingRecord = {1, 2, 3, 4, 5, 6, 7, 0x10, 0, 0, 0};
  install(settings);
  EXPECT_TRUE(IsManufacturingProgramMode());
  ASSERT_EQ(GetManufacturingRecord(record), EFI_SUCCESS);
  // Index 7 holds the 0x10 set above, and index 10 is the last of the eleven bytes.
  EXPECT_EQ(record[7], 0x10);
  EXPECT_EQ(record[10], 0);
}

TEST_F(DialogServicesTest, AFailingRecordLeavesItZeroed) {
  DialogSettings settings;
  settings.manufacturingRecordStatus = EFI_DEVICE_ERROR;
  // The service holds 0xAA and the caller's buffer 0x55, so zeros can only mean that the buffer
  // was cleared on failure, with neither old nor half-delivered bytes left in it.
  settings.manufacturingRecord.fill(0xAA);
  install(settings);
  EXPECT_FALSE(IsManufacturingProgramMode());
  UINT8 record[ManufacturingRecordSize];
  std::fill(std::begin(record), std::end(record), 0x55);
  EXPECT_EQ(GetManufacturingRecord(record), EFI_DEVICE_ERROR);
  for (UINT8 byte : record) EXPECT_EQ(byte, 0);
}

}  // namespace
