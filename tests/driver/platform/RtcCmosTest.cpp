/*
 * Writes CMOS registers through the driver and checks in the machine's raw CMOS bytes that the
 * checksum of the matching range follows, high byte first, and that writes outside a range leave
 * it alone.
 */
#include "driver/platform/RtcCmos.h"

#include <gtest/gtest.h>

#include <numeric>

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

  // The 0xAA marks would be overwritten by any new checksum, so they show whether one was stored.
  cmos[0x6E] = cmos[0x6F] = 0xAA;
  WriteStandardCmos(0x0E, &value);
  EXPECT_EQ(cmos[0x6E], 0xAA) << "register 0x0E lies in no checksummed range";
  WriteStandardCmos(0x40, &value);
  EXPECT_EQ(cmos[0x6E], 0x00);
  // Register 0x40 is the only non-zero one in its range, so the sum equals the value written.
  EXPECT_EQ(cmos[0x6F], 0x35);
  EXPECT_EQ(ReadStandardCmos(0x40), 0x35);
}

TEST_F(RtcCmosTest, ExtendedWritesKeepTheirRangesChecksum) {
  auto& cmos = machine().cmos();  // the extended bank at offsets 0x80..0xFF
  cmos[0x80 + 0x5E] = cmos[0x80 + 0x5F] = 0xAA;
  const UINT8 value = 0x17;
  WriteExtendedCmos(0x6D, &value);
  EXPECT_EQ(ReadExtendedCmos(0x6D), 0x17);
  EXPECT_EQ(cmos[0x80 + 0x5E], 0xAA) << "the pending hot key lies outside the checksummed range";
  WriteExtendedCmos(0x10, &value);
  // The end is exclusive: the sum covers extended registers 0x10 to 0x5D and stops right before
  // the checksum at 0x5E.
  const UINT16 sum = static_cast<UINT16>(std::accumulate(cmos.begin() + 0x90, cmos.begin() + 0xDE, 0));
  EXPECT_EQ(cmos[0x80 + 0x5E], sum >> 8);
  EXPECT_EQ(cmos[0x80 + 0x5F], sum & 0xFF);
}

}  // namespace
