// The notice of a boot image that failed secure-boot authentication: shown
// only while secure boot is on, outside manufacturing mode, and it leaves no
// string list or pool behind.
#include <gtest/gtest.h>

#include "driver/security/SecureBootAuthorisation.h"
#include "driver/ui/UiServiceCaches.h"
#include "host/dialogs/DialogServices.h"
#include "tests/driver/ui/HiiStringsFixture.h"

namespace {

using qx::host::dialogs::DialogSettings;

struct ViolationCase {
  std::vector<uint8_t> secureBoot;  // empty: no variable
  bool manufacturing;
  bool shown;
};

class SecureBootViolationTest : public qx::test::HiiStringsFixture, public testing::WithParamInterface<ViolationCase> {
 protected:
  void SetUp() override { ResetUiServiceCaches(); }
  void TearDown() override { ResetUiServiceCaches(); }
};

TEST_P(SecureBootViolationTest, ShownOnlyWhileSecureBootIsOn) {
  const ViolationCase& c = GetParam();
  if (!c.secureBoot.empty()) setVariable(u"SecureBoot", gEfiGlobalVariableGuid, c.secureBoot, 0x6);
  DialogSettings settings;
  settings.manufacturingMode = c.manufacturing;
  qx::host::dialogs::installDialogServices(firmware(), settings);
  const size_t poolBefore = poolBuffersInUse();

  ShowSecureBootViolation();

  const auto dialogs = events("dialog");
  ASSERT_EQ(dialogs.size(), c.shown ? 1u : 0u);
  if (c.shown) {
    EXPECT_EQ(dialogs[0]["service"], "secure-boot-key-prompt");
    EXPECT_EQ(dialogs[0]["title"], "Secure boot");
    EXPECT_EQ(dialogs[0]["lines"], nlohmann::json::array({"Selected boot image did not authenticate.",
                                                          "Please press enter to attempt boot to next device."}));
    EXPECT_EQ(dialogs[0]["keys"], nlohmann::json::array({"Enter"}));
  }
  // The string list went with the notice.
  EXPECT_EQ(poolBuffersInUse(), poolBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, SecureBootViolationTest,
                         testing::Values(ViolationCase{{1}, false, true}, ViolationCase{{0}, false, false},
                                         ViolationCase{{}, false, false}, ViolationCase{{1}, true, false}));

}  // namespace
