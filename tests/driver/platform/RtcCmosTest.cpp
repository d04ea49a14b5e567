#include "driver/platform/RtcCmos.h"

#include <gtest/gtest.h>

#include "tests/support/DriverFixture.h"

namespace {

using namespace qx::test;

// The fixture's machine has the RTC behind the hardware-access protocol.
using RtcCmosTest = DriverFixture;

TEST_F(RtcCmosTest, CmosWritesKeepTheChecksumsOfTheirRange) {
  auto& cmos = machine().cmos();
  cmos[0x10] = 0xF0;
  cmos[0x2D] = 0x20;
  UINT8 value = 0x35;
  WriteStandardCmos(0x20, &value);
  EXPECT_EQ(cmos[0x20], 0x35);
  EXPECT_EQ(cmos[0x2E], 0x01);  // 0xF0 + 0x35 + 0x20 = 0x145
  EXPECT_EQ(cmos[0x2F], 0x45);

  cmos[0x6E] = cmos[0x6F] = 0xAA;
  WriteStandardCmos(0x0E, &value);
  EXPECT_EQ(cmos[0x6E], 0xAA) << "register 0x0E lies in no checksummed range";
  WriteStandardCmos(0x40, &value);
  EXPECT_EQ(cmos[0x6E], 0x00);
  EXPECT_EQ(cmos[0x6F], 0x35);
  EXPECT_EQ(ReadStandardCmos(0x40), 0x35);
}

}  // namespace
