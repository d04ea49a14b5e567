/*
 * Checks the order in which the boot loop tries load options, how groups stand in for their
 * members, and when the walk ends. build turns a short table into real load options; each UEFI
 * entry gets its own device, whose image returns the chosen status. BootOptionsInOrder then walks
 * the list, and the tests read the Status of the entries and the number of attempts on each
 * device. A status still equal to kNotAttempted means the walk did not reach that entry.
 */
#include "driver/core/BootLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/boot/BootLoadOption.h"
#include "driver/core/DriverState.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "host/images/PeBuilder.h"
#include "tests/driver/boot/TestBootDevices.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::test::Bytes;
using qx::test::endOfPath;
using qx::test::join;

// Marks an entry the walk has not attempted: every attempt writes Status.
constexpr EFI_STATUS kNotAttempted = EFI_NOT_STARTED;

constexpr UINT32 kActiveApplication = LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP;

// The key is shifted into its own bits beside the member flag, so group(7) on two UEFI entries
// puts them in the same group.
UINT32 group(UINT16 key) { return BOOT_GROUP_MEMBER | static_cast<UINT32>(key) << BOOT_GROUP_KEY_SHIFT; }

// One row of a test's boot list. Legacy rows have no image, so their imageStatus is null and is
// not read.
struct WalkEntry {
  UINT32 attributes;
  UINT32 groupFlags;
  bool legacy;
  const char* imageStatus;  // what the image returns
};

class BootLoopTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { InitializeDriverState(); }
  void TearDown() override {
    // The exit data is reached through the entries, so it is released while they are still intact.
    FreeLoadOptionExitData(entries_.data(), entries_.size());
    for (BDS_LOAD_OPTION& entry : entries_) FreeLoadOption(&entry);
  }

  // Ids start at 1 and follow the position in the table, which gives each entry its own path.
  // Legacy entries add no device, so after one of them the indices of devices_ and entries_ no
  // longer agree.
  void build(const std::vector<WalkEntry>& walk) {
    for (size_t i = 0; i < walk.size(); ++i) {
      Bytes path;
      uint8_t id = static_cast<uint8_t>(i + 1);
      if (walk[i].legacy) {
        // A BBS node holds a 16-bit device type, a 16-bit status and a NUL-terminated description.
        // The type is 2, and the id serves as a description of one character.
        path = join({qx::test::node(BBS_DEVICE_PATH, BBS_BBS_DP, {2, 0, 0, 0, id, 0}), endOfPath()});
      } else {
        path = join({qx::test::testDeviceNode(id), endOfPath()});
        devices_.push_back(std::make_unique<qx::test::LoadFileDevice>(
            path, qx::host::PeBuilder().behaviour({{"status", walk[i].imageStatus}}).build()));
      }
      entries_.emplace_back();
      ASSERT_EQ(InitializeLoadOption(&entries_.back(), i, LoadOptionTypeBoot, walk[i].attributes, u"Walk",
                                     qx::test::asPath(path), nullptr, 0, nullptr),
                EFI_SUCCESS);
      entries_.back().GroupFlags = walk[i].groupFlags;
      // Set last, so that any status found after the walk was written by an attempt.
      entries_.back().Status = kNotAttempted;
    }
  }

  // How often the image of each UEFI entry was read (once per attempt).
  std::vector<int> attempts() const {
    std::vector<int> counts;
    // Loading through LoadFile takes two calls, one to learn the size and one to fetch the data.
    // Four calls would therefore mean two attempts.
    for (const auto& device : devices_) counts.push_back(device->calls() / 2);
    return counts;
  }

  std::vector<BDS_LOAD_OPTION> entries_;
  std::vector<std::unique_ptr<qx::test::LoadFileDevice>> devices_;
};

TEST_F(BootLoopTest, StopsAtTheFirstOptionThatSucceeds) {
  build({{kActiveApplication, 0, false, "EFI_DEVICE_ERROR"},
         {kActiveApplication, 0, false, "EFI_SUCCESS"},
         {kActiveApplication, 0, false, "EFI_SUCCESS"}});
  EXPECT_TRUE(BootOptionsInOrder(entries_.data(), entries_.size()));
  // The zero shows that the third image was not even read once the second had succeeded.
  EXPECT_EQ(attempts(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(entries_[0].Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(entries_[2].Status, kNotAttempted);
}

TEST_F(BootLoopTest, WalksToTheEndWhenNothingSucceedsAndSkipsInactiveOptions) {
  build({{kActiveApplication, 0, false, "EFI_DEVICE_ERROR"},
         {LOAD_OPTION_CATEGORY_APP, 0, false, "EFI_SUCCESS"},
         {kActiveApplication, BOOT_GROUP_SKIP | group(1), false, "EFI_LOAD_ERROR"},
         {LOAD_OPTION_CATEGORY_APP, BOOT_GROUP_MEMBER | BOOT_GROUP_SKIP, false, "EFI_SUCCESS"}});
  EXPECT_FALSE(BootOptionsInOrder(entries_.data(), entries_.size()));
  // Neither inactive entry is tried, though both would succeed. The third entry is active and is
  // tried in spite of its skip flag; in the fourth, that flag keeps group membership from making
  // the entry count as active.
  EXPECT_EQ(attempts(), (std::vector<int>{1, 0, 1, 0}));
}

// Of a group only the first member is tried by the walk, active or not;
// when it fails the others are its alternatives, each tried once.
TEST_F(BootLoopTest, TriesAGroupThroughItsFirstMemberAndThenItsAlternatives) {
  build({{LOAD_OPTION_CATEGORY_APP, group(7), false, "EFI_DEVICE_ERROR"},
         {kActiveApplication, group(3), false, "EFI_DEVICE_ERROR"},
         {kActiveApplication, group(7), false, "EFI_DEVICE_ERROR"},
         {LOAD_OPTION_CATEGORY_APP, group(7), false, "EFI_DEVICE_ERROR"}});
  EXPECT_FALSE(BootOptionsInOrder(entries_.data(), entries_.size()));
  // Entry 0 fails, which brings in 2 and 3 as its alternatives. Entry 1 follows as the first of
  // group 3. A second attempt when the walk itself gets to 2 and 3 would show as a count of 2.
  EXPECT_EQ(attempts(), (std::vector<int>{1, 1, 1, 1}));
  // The first of its group counts as active for this walk only.
  EXPECT_NE(entries_[0].Attributes & LOAD_OPTION_ACTIVE, 0u);
}

TEST_F(BootLoopTest, AnAlternativeThatSucceedsEndsTheWalk) {
  build({{kActiveApplication, group(7), false, "EFI_DEVICE_ERROR"},
         {kActiveApplication, 0, false, "EFI_SUCCESS"},
         {kActiveApplication, group(7), false, "EFI_SUCCESS"}});
  EXPECT_TRUE(BootOptionsInOrder(entries_.data(), entries_.size()));
  // Entry 2 runs as soon as entry 0 has failed, ahead of entry 1, although that one stands earlier
  // in the list and would also succeed.
  EXPECT_EQ(attempts(), (std::vector<int>{1, 0, 1}));
}

TEST_F(BootLoopTest, ALegacyAndAUefiOptionWithOneKeyAreTwoGroups) {
  build({{kActiveApplication, group(5), true, nullptr},
         {kActiveApplication, group(5), false, "EFI_DEVICE_ERROR"},
         {kActiveApplication, group(5), true, nullptr}});
  EXPECT_FALSE(BootOptionsInOrder(entries_.data(), entries_.size()));
  // The legacy attempt ends with EFI_UNSUPPORTED here, which counts as a failure, so the walk goes
  // on.
  EXPECT_EQ(entries_[0].Status, EFI_UNSUPPORTED);
  // The single UEFI device was tried although key 5 had already been seen on a legacy entry, so
  // the kind of option is part of a group's identity.
  EXPECT_EQ(attempts(), std::vector<int>{1});
  // The second legacy member was tried once, as the first one's alternative.
  EXPECT_EQ(entries_[2].Status, EFI_UNSUPPORTED);
}

// Without memory for the seen-groups list every member counts as the first
// of its group; the walk still ends on a success.
TEST_F(BootLoopTest, RunsWithoutTheGroupListWhenThePoolIsExhausted) {
  build({{kActiveApplication, group(2), false, "EFI_DEVICE_ERROR"},
         {LOAD_OPTION_CATEGORY_APP, group(2), false, "EFI_SUCCESS"}});
  // Armed after build, so the failure hits an allocation made by the walk and not one needed to
  // prepare the entries.
  failNthAllocation(1);
  EXPECT_TRUE(BootOptionsInOrder(entries_.data(), entries_.size()));
  EXPECT_EQ(attempts(), (std::vector<int>{1, 1}));
}

TEST_F(BootLoopTest, RecognisesLegacyPaths) {
  Bytes legacy = join({qx::test::node(BBS_DEVICE_PATH, BBS_BBS_DP, {2, 0, 0, 0, 0}), endOfPath()});
  // The node type is the same and the subtype is not, so the type alone does not make a path
  // legacy.
  Bytes other = join({qx::test::node(BBS_DEVICE_PATH, 2, {0}), endOfPath()});
  EXPECT_TRUE(IsLegacyBootPath(qx::test::asPath(legacy)));
  EXPECT_FALSE(IsLegacyBootPath(qx::test::asPath(other)));
  EXPECT_FALSE(IsLegacyBootPath(nullptr));
}

}  // namespace
