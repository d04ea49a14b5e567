/*
 * Checks how UpdateMemoryTypeInformation turns the memory use of one boot into the bucket sizes
 * for the next. A test builds a HOB list with the pages given and a configuration table with the
 * pages used, then runs the feedback and inspects the stored variable. A reset ends the simulated
 * boot by an exception, which the fixture turns into a TRUE result. The sizing rule has its own
 * table of cases.
 */
#include "driver/boot/MemoryTypeFeedback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "driver/firmware/FirmwareContext.h"
#include "driver/settings/PlatformSettings.h"
#include "host/core/BootEnd.h"
#include "host/policy/PolicyDescription.h"
#include "tests/driver/core/SettingsMachineFixture.h"

namespace {

using namespace qx::test;
using qx::host::MemoryTypeBucket;

// The buckets as the HOB and the variable store them, with or without the
// terminator.
Bytes entries(const std::vector<MemoryTypeBucket>& buckets, bool terminated = true) {
  Bytes bytes;
  auto put = [&](uint32_t value) {
    // Writes the low byte first: 100 becomes 64 00 00 00.
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  for (const auto& bucket : buckets) {
    put(bucket.type);
    put(bucket.pages);
  }
  if (terminated) {
    // Type 0x0F with zero pages ends the list.
    put(0x0F);
    put(0);
  }
  return bytes;
}

// A HOB list as earlier phases leave it: the hand-off table with the boot
// mode, the memory-type buckets (with or without their terminator), the end.
std::vector<uint64_t> hobList(uint32_t bootMode, const std::vector<MemoryTypeBucket>& buckets, bool terminated) {
  const Bytes data = entries(buckets, terminated);
  // HOB lengths are multiples of 8, since the next HOB starts where this one ends. Two buckets and
  // the terminator take 24 + 24 = 48 bytes.
  const size_t guidLength = (sizeof(EFI_HOB_GUID_TYPE) + data.size() + 7) & ~size_t{7};
  const size_t total = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + guidLength + sizeof(EFI_HOB_GENERIC_HEADER);
  // 64-bit elements give the buffer the 8-byte alignment that HOBs need.
  std::vector<uint64_t> storage(total / 8, 0);
  auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
  EFI_HOB_HANDOFF_INFO_TABLE handoff{};
  handoff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(handoff), 0};
  handoff.BootMode = bootMode;
  // An absolute address into the buffer. It survives the return because the vector is moved; a
  // copy would still point at the old storage.
  handoff.EfiEndOfHobList = reinterpret_cast<uintptr_t>(bytes + total - sizeof(EFI_HOB_GENERIC_HEADER));
  std::memcpy(bytes, &handoff, sizeof(handoff));
  EFI_HOB_GUID_TYPE guidHob{};
  guidHob.Header = {EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(guidLength), 0};
  guidHob.Name = gEfiMemoryTypeInformationGuid;
  std::memcpy(bytes + sizeof(handoff), &guidHob, sizeof(guidHob));
  std::memcpy(bytes + sizeof(handoff) + sizeof(guidHob), data.data(), data.size());
  EFI_HOB_GENERIC_HEADER end{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  std::memcpy(bytes + total - sizeof(end), &end, sizeof(end));
  return storage;
}

TEST(MemoryTypeBucketTest, NextSizeFollowsUseWithHeadRoom) {
  // Use beyond the given pages grows to the use plus a quarter: 120 + 30 = 150. Lower use keeps
  // the old size, except under default settings, where 60 becomes 60 + 15 = 75. A non-zero result
  // below 4 is raised to 4, and zero stays zero.
  struct Case {
    uint32_t previous, current;
    bool defaultSettings;
    uint32_t next;
  } cases[] = {
      {100, 60, false, 100}, {100, 60, true, 75}, {100, 120, false, 150}, {3, 3, false, 4},
      {0, 0, false, 0},      {2, 3, false, 4},    {100, 100, true, 100},  {0xFFFFFFFF, 0xFFFFFFFF, false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextMemoryBucketSize(c.previous, c.current, c.defaultSettings), c.next)
        << c.previous << " pages given, " << c.current << " used";
  }
}

class MemoryTypeFeedbackTest : public SettingsMachineFixture {
 protected:
  // The driver's pointer may lead into hobs_, which is destroyed right after this body, so it is
  // cleared first.
  ~MemoryTypeFeedbackTest() override { gFirmwareContext.HobList = nullptr; }

  // The platform of one boot: its HOBs, the pages used and the reset gate.
  void boot(uint32_t bootMode, const std::vector<MemoryTypeBucket>& given, const std::vector<MemoryTypeBucket>& used,
            bool resetAllowed, bool terminated = true) {
    // Drops the pointer to the previous boot's list before that list is replaced, so the new one
    // has to be looked up.
    gFirmwareContext.HobList = nullptr;
    powerOn({{"PlatformResetAllowed",
              PlatformResetTokenSpaceGuid,
              PlatformResetAllowedToken,
              qx::host::MachineSetting::Width::Boolean,
              resetAllowed ? 1u : 0u,
              {}}});
    hobs_ = hobList(bootMode, given, terminated);
    table_.clear();
    for (const auto& bucket : used) table_.push_back({bucket.type, bucket.pages});
    // The used table needs its own terminator, also when the HOB is built without one.
    table_.push_back({0x0F, 0});
    firmware().installConfigurationTable(gEfiHobListGuid, hobs_.data());
    firmware().installConfigurationTable(gEfiMemoryTypeInformationGuid, table_.data());
  }
  // Runs the feedback; TRUE when it reset the machine.
  bool feedback() {
    try {
      UpdateMemoryTypeInformation();
      return false;
    } catch (const qx::host::BootEnd& end) {
      // A reset of another type would fail here.
      EXPECT_EQ(end.resetType, EfiResetCold);
      return true;
    }
  }
  std::optional<Bytes> stored() { return variable(MemoryTypeInformationName, gEfiMemoryTypeInformationGuid); }

  std::vector<uint64_t> hobs_;
  std::vector<EFI_MEMORY_TYPE_INFORMATION> table_;
};

TEST_F(MemoryTypeFeedbackTest, FirstBootWritesTheVariableWithoutReset) {
  boot(0, {{4, 100}, {3, 50}}, {{4, 100}, {3, 50}}, true);
  // The platform would allow a reset, but there was no earlier variable, so none follows.
  EXPECT_FALSE(feedback());
  EXPECT_EQ(stored(), entries({{4, 100}, {3, 50}}));
  // Non-volatile (1) and boot-service access (2): the value must survive the reset to be of use.
  EXPECT_EQ(attributes(MemoryTypeInformationName, gEfiMemoryTypeInformationGuid), 0x3u);
}

TEST_F(MemoryTypeFeedbackTest, GrownUseIsWrittenAndResetsWhenAllowed) {
  boot(0, {{4, 100}, {3, 50}}, {{4, 120}, {3, 50}}, true);
  set(MemoryTypeInformationName, gEfiMemoryTypeInformationGuid, entries({{4, 100}}), 0x3);
  EXPECT_TRUE(feedback());
  // Type 4 used 120 of 100 pages and becomes 150. Type 3 is written too, although the old variable
  // lacked it, so the list comes from the HOB.
  EXPECT_EQ(stored(), entries({{4, 150}, {3, 50}}));
}

TEST_F(MemoryTypeFeedbackTest, NoResetWithoutThePlatformsConsentOrInDefaultMode) {
  boot(0, {{4, 100}}, {{4, 120}}, false);
  set(MemoryTypeInformationName, gEfiMemoryTypeInformationGuid, entries({{4, 100}}), 0x3);
  EXPECT_FALSE(feedback());
  // The gate holds back just the reset; the new size is stored for whenever the next boot comes.
  EXPECT_EQ(stored(), entries({{4, 150}}));
}

TEST_F(MemoryTypeFeedbackTest, DefaultSettingsShrinkAndCountTheVariableAsAbsent) {
  boot(BOOT_WITH_DEFAULT_SETTINGS, {{4, 100}}, {{4, 60}}, true);
  set(MemoryTypeInformationName, gEfiMemoryTypeInformationGuid, entries({{4, 100}}), 0x3);
  // The variable exists and resets are allowed, yet default settings treat it as absent, so this
  // counts as a first write.
  EXPECT_FALSE(feedback());
  EXPECT_EQ(stored(), entries({{4, 75}}));
}

TEST_F(MemoryTypeFeedbackTest, UnchangedBucketsAreNotRewritten) {
  // Type 4 used less than it was given and type 6 exactly as much, so both keep their size. Type 5
  // has no bucket in the HOB and is ignored.
  boot(0, {{4, 100}, {6, 0x10}}, {{4, 60}, {6, 0x10}, {5, 3}}, true);
  set(MemoryTypeInformationName, gEfiMemoryTypeInformationGuid, entries({{4, 7}}), 0x3);
  size_t writes = writesOf("MemoryTypeInformation");
  EXPECT_FALSE(feedback());
  EXPECT_EQ(writesOf("MemoryTypeInformation"), writes);
  // The stored 7 differs from the HOB's 100 and still stays: the new sizes are compared with the
  // HOB, not with the variable.
  EXPECT_EQ(stored(), entries({{4, 7}}));
}

TEST_F(MemoryTypeFeedbackTest, RecoveryModeAndMissingTablesDoNothing) {
  // The use is five times what was given, so outside recovery mode this would have been written.
  boot(BOOT_IN_RECOVERY_MODE, {{4, 100}}, {{4, 500}}, true);
  EXPECT_FALSE(feedback());
  EXPECT_FALSE(stored());

  boot(0, {{4, 100}}, {{4, 500}}, true);
  // A null pointer removes the table, so the use of this boot is unknown.
  firmware().installConfigurationTable(gEfiMemoryTypeInformationGuid, nullptr);
  EXPECT_FALSE(feedback());
  EXPECT_FALSE(stored());
}

TEST_F(MemoryTypeFeedbackTest, HobWithoutTerminatorIsReadWithinItsLength) {
  boot(0, {{4, 100}, {3, 50}}, {{4, 200}, {3, 50}}, true, false);
  EXPECT_FALSE(feedback());
  // 200 + 50 = 250. The variable has as many entries as the HOB, so no terminator is added.
  EXPECT_EQ(stored(), entries({{4, 250}, {3, 50}}, false));
}

// A list that is only its end HOB, in a buffer of exactly its size: there is
// no hand-off table to take a boot mode from, and nothing is read past it.
TEST_F(MemoryTypeFeedbackTest, AListShorterThanItsHandOffTableIsNotReadPastItsEnd) {
  boot(0, {{4, 100}}, {{4, 200}}, true);
  std::vector<EFI_HOB_GENERIC_HEADER> endOnly{{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0}};
  // Cleared so that the feedback looks up the list installed on the next line and does not reuse
  // an earlier one.
  gFirmwareContext.HobList = nullptr;
  firmware().installConfigurationTable(gEfiHobListGuid, endOnly.data());
  EXPECT_FALSE(feedback());
  EXPECT_FALSE(stored());
}

}  // namespace
