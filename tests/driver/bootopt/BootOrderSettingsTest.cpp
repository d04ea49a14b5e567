/*
 * Checks when the cached boot-order settings appear and how long they last. A load succeeds only
 * once three variables exist, and later writes to those variables stay unseen until a load with
 * TRUE.
 */
#include "driver/bootopt/BootOrderSettings.h"

#include <gtest/gtest.h>

#include "tests/driver/bootopt/BootPolicyFixture.h"

namespace {

using namespace qx::test;

using BootOrderSettingsTest = BootPolicyFixture;

TEST_F(BootOrderSettingsTest, CacheLoadsOnlyWithAllThreeVariables) {
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, bootOrderList({1}));
  setVariable(u"QX_LegacyBootOrder", PlatformSettingsVariableGuid, bootOrderList({}));
  EXPECT_FALSE(LoadBootOrderSettings(FALSE));
  EXPECT_EQ(CachedBootOrderList(FALSE), nullptr);
  EXPECT_FALSE(IsUefiBootListEnabled());

  setVariable(u"QX_BootOptions", PlatformSettingsVariableGuid, Bytes{1});
  // The third variable completes the set, so the call that returned FALSE above now succeeds. A
  // failed load must therefore not be remembered as the final answer.
  EXPECT_TRUE(LoadBootOrderSettings(FALSE));
  EXPECT_TRUE(IsUefiBootListEnabled());
  EXPECT_EQ(CachedBootOptionsByte(5), 0) << "bytes beyond a short QX_BootOptions read as 0";

  // The cache holds until a reload.
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, bootOrderList({1}, false));
  EXPECT_TRUE(IsUefiBootListEnabled());
  EXPECT_TRUE(LoadBootOrderSettings(TRUE));
  EXPECT_FALSE(IsUefiBootListEnabled());
}

}  // namespace
