/*
 * Calls the firmware's services through the EFI_RUNTIME_SERVICES function pointers, as a driver
 * would, and checks both the results and the events they record. Time comes from a virtual clock
 * that the test advances by hand, so exact values can be expected. ResetSystem does not return: it
 * throws a BootEnd that says how the boot ended.
 */
#include "host/variables/RuntimeServicesTable.h"

#include <gtest/gtest.h>

#include "host/core/BootEnd.h"
#include "tests/support/DriverFixture.h"

namespace qx::host {
namespace {

class RuntimeServicesTableTest : public test::DriverFixture {
 protected:
  EFI_RUNTIME_SERVICES* rt() { return firmware().runtimeServices(); }
};

TEST_F(RuntimeServicesTableTest, TimeFollowsTheVirtualClockAndSetTimeLastsThePowerOn) {
  EFI_TIME time{};
  EFI_TIME_CAPABILITIES capabilities{};
  ASSERT_EQ(rt()->GetTime(&time, &capabilities), EFI_SUCCESS);
  EXPECT_EQ(time.Year, 2025);
  EXPECT_EQ(time.Second, 0);
  // 61.5 seconds pass, so the clock reads one minute, one second and 500,000,000 nanoseconds.
  firmware().clock().advanceUs(61'500'000);
  ASSERT_EQ(rt()->GetTime(&time, nullptr), EFI_SUCCESS);
  EXPECT_EQ(time.Minute, 1);
  EXPECT_EQ(time.Second, 1);
  EXPECT_EQ(time.Nanosecond, 500'000'000u);

  // The 60 is TimeZone, in minutes; the zeros before it are Second, Pad1 and Nanosecond.
  EFI_TIME set{2030, 6, 15, 12, 0, 0, 0, 0, 60, 0, 0};
  ASSERT_EQ(rt()->SetTime(&set), EFI_SUCCESS);
  firmware().clock().advanceUs(2'000'000);
  ASSERT_EQ(rt()->GetTime(&time, nullptr), EFI_SUCCESS);
  EXPECT_EQ(time.Year, 2030);
  EXPECT_EQ(time.Second, 2);
  EXPECT_EQ(time.TimeZone, 60);
  set.Month = 13;
  EXPECT_EQ(rt()->SetTime(&set), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt()->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(RuntimeServicesTableTest, ResetSystemEndsTheBootWithItsType) {
  try {
    rt()->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    // Reached only if the call returns, which would otherwise let the test go on without checking
    // a BootEnd.
    FAIL() << "ResetSystem returned";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::Reset);
    EXPECT_EQ(end.resetType, EfiResetWarm);
  }
  std::vector<nlohmann::json> resets = events("reset");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0]["type"], "warm");
}

TEST_F(RuntimeServicesTableTest, ShutdownEndsTheBootAsAShutdown) {
  try {
    rt()->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    FAIL() << "ResetSystem returned";
  } catch (const BootEnd& end) {
    // A shutdown has a kind of its own and is not a Reset told apart by resetType.
    EXPECT_EQ(end.kind, BootEnd::Kind::Shutdown);
  }
  std::vector<nlohmann::json> resets = events("reset");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0]["type"], "shutdown");
}

TEST_F(RuntimeServicesTableTest, VariableServicesAndCountersAreReachable) {
  const EFI_GUID guid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  const uint8_t data[] = {1, 2, 3};
  // The UEFI prototypes take non-const pointers even for input, hence the casts.
  ASSERT_EQ(rt()->SetVariable(const_cast<CHAR16*>(u"Probe"), const_cast<EFI_GUID*>(&guid), 7, sizeof data,
                              const_cast<uint8_t*>(data)),
            EFI_SUCCESS);
  uint8_t read[8];
  // In: the room in the buffer, 8 bytes. Out: the size of the data, 3.
  UINTN size = sizeof read;
  UINT32 attributes = 0;
  ASSERT_EQ(rt()->GetVariable(const_cast<CHAR16*>(u"Probe"), const_cast<EFI_GUID*>(&guid), &attributes, &size, read),
            EFI_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(attributes, 7u);
  std::vector<nlohmann::json> writes = events("variable-write");
  // The read in between adds no write event.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["name"], "Probe");
  EXPECT_EQ(writes[0]["size"], 3);
  EXPECT_EQ(writes[0]["status"], "EFI_SUCCESS");

  UINT32 first = 0, second = 0;
  ASSERT_EQ(rt()->GetNextHighMonotonicCount(&first), EFI_SUCCESS);
  ASSERT_EQ(rt()->GetNextHighMonotonicCount(&second), EFI_SUCCESS);
  // Each call advances the high count by one, so two calls in a row differ by exactly 1.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(rt()->GetNextHighMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qx::host
