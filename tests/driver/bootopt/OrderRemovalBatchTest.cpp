/*
 * Checks that removing several numbers from BootOrder as one batch ends in the same variables as
 * removing them singly. A batch is begun with the number of removals expected, filled with
 * QueueOrderRemoval and carried out by FinishOrderRemovals, which also brings QX_UefiBootOrder
 * into line. The single removals serve as the reference, so both runs start from the same stored
 * variables. The second test takes memory away at two points and expects the numbers to leave all
 * the same.
 */
#include "driver/bootopt/OrderRemovalBatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/LoadOptionOrder.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using namespace qx::test;

// QX_UefiBootOrder listing Numbers at the given 1-based Positions.
Bytes platformList(const std::vector<uint16_t>& numbers, const std::vector<uint8_t>& positions) {
  Bytes list(BootOrderListSize, 0);
  list[BootOrderListCountOffset] = static_cast<uint8_t>(numbers.size());
  // Needs one position for each number. The numbers are stored low byte first, two bytes apiece.
  for (size_t i = 0; i < numbers.size(); i++) {
    list[BootOrderListNumbersOffset + 2 * i] = static_cast<uint8_t>(numbers[i]);
    list[BootOrderListNumbersOffset + 2 * i + 1] = static_cast<uint8_t>(numbers[i] >> 8);
    list[BootOrderListPositionsOffset + i] = positions[i];
    list[BootOrderListEntryEnabledOffset + i] = static_cast<uint8_t>(i + 1);  // tells the slots apart
  }
  list[BootOrderListEnabledOffset] = 1;
  return list;
}

Bytes orderBytes(const std::vector<uint16_t>& numbers) {
  Bytes bytes;
  for (uint16_t number : numbers) appendLe16(bytes, number);
  return bytes;
}

// A number may appear several times in removed; each appearance is a removal of its own.
struct RemovalCase {
  const char* name;
  Bytes order;
  Bytes list;
  std::vector<uint16_t> removed;
};

// An absent variable is nullopt, which keeps a deleted variable apart from one with other
// contents.
struct StoreState {
  std::optional<Bytes> order;
  std::optional<Bytes> list;
};

class OrderRemovalBatchTest : public DriverFixture {
 protected:
  // Called by the tests themselves, unlike gtest's SetUp, so that one test can restore the
  // starting variables between its two runs.
  void setUp(const RemovalCase& c) {
    setVariable(u"BootOrder", gEfiGlobalVariableGuid, c.order);
    setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, c.list);
  }
  StoreState state() {
    return {variable(u"BootOrder", gEfiGlobalVariableGuid),
            variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid)};
  }
  size_t writesOf(const std::string& name, size_t from) {
    const std::vector<nlohmann::json> writes = events("variable-write");
    size_t count = 0;
    // Events before from belong to earlier writes, including those of the reference run, and are
    // skipped.
    for (size_t i = from; i < writes.size(); i++) count += writes[i]["name"] == name ? 1 : 0;
    return count;
  }
};

// Whatever the order, the list and the numbers, the batch leaves what the
// removals one at a time leave, with at most one write of each variable.
TEST_F(OrderRemovalBatchTest, OneWriteLeavesWhatRemovalsOneAtATimeLeave) {
  const Bytes permuted = platformList({2, 5, 7}, {3, 1, 2});
  Bytes odd = orderBytes({1, 2, 3});
  // Makes the order 7 bytes long: three whole numbers and half of a fourth.
  odd.push_back(0x44);
  // Among the cases, {5, 5} asks twice for a number listed twice, and {5, 5, 5} asks three times
  // for one listed once. The 40-byte list has a size other than BootOrderListSize.
  const RemovalCase cases[] = {
      {"distinct numbers", orderBytes({1, 2, 5, 7, 9}), permuted, {2, 7}},
      {"numbers not in BootOrder order", orderBytes({7, 5, 2}), permuted, {2, 7}},
      {"a listed duplicate leaves once", orderBytes({5, 1, 5, 2}), permuted, {5}},
      {"a number removed twice", orderBytes({5, 1, 5, 2}), platformList({5, 2, 5}, {2, 3, 1}), {5, 5}},
      {"removed more often than listed", orderBytes({5, 1}), permuted, {5, 5, 5}},
      {"numbers BootOrder does not list", orderBytes({1, 2}), permuted, {9, 2, 8}},
      {"every number leaves", orderBytes({2, 5}), permuted, {5, 2}},
      {"a stray odd byte", odd, permuted, {2, 1}},
      {"a maker's list of another size", orderBytes({2, 5, 7}), Bytes(40, 1), {5}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(c);
    for (uint16_t number : c.removed) (void)RemoveFromOrder(u"BootOrder", number);
    const StoreState oneAtATime = state();

    setUp(c);
    // Taken after setUp, so only what the batch writes is counted.
    const size_t from = events("variable-write").size();
    ORDER_REMOVAL_BATCH batch;
    // The count given here is the room the batch needs, so each of the queued numbers below must
    // be accepted.
    BeginOrderRemovals(&batch, u"BootOrder", c.removed.size());
    for (uint16_t number : c.removed) EXPECT_TRUE(QueueOrderRemoval(&batch, number));
    (void)FinishOrderRemovals(&batch);

    const StoreState batched = state();
    EXPECT_EQ(batched.order, oneAtATime.order);
    EXPECT_EQ(batched.list, oneAtATime.list);
    EXPECT_LE(writesOf("BootOrder", from), 1u);
    EXPECT_LE(writesOf("QX_UefiBootOrder", from), 1u);
  }
}

TEST_F(OrderRemovalBatchTest, WithoutMemoryTheNumbersLeaveOneAtATime) {
  setUp({"", orderBytes({1, 2, 3, 4}), platformList({2, 5, 7}, {3, 1, 2}), {}});
  // The batch gets no memory to hold numbers, so queueing 2 removes it at once and returns FALSE.
  // Nothing is left for the finish, which reports EFI_NOT_FOUND.
  failNthAllocation(1);
  ORDER_REMOVAL_BATCH batch;
  BeginOrderRemovals(&batch, u"BootOrder", 2);
  EXPECT_FALSE(QueueOrderRemoval(&batch, 2)) << "no room: removed at once";
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1, 3, 4}));
  EXPECT_EQ(FinishOrderRemovals(&batch), EFI_NOT_FOUND);

  // The order is now 1, 3, 4. This time the queue gets its memory and the failure comes in the
  // finish, which must still remove 3 and 1 and report success, leaving 4.
  BeginOrderRemovals(&batch, u"BootOrder", 2);
  EXPECT_TRUE(QueueOrderRemoval(&batch, 3));
  EXPECT_TRUE(QueueOrderRemoval(&batch, 1));
  failNthAllocation(2);  // the one write's working memory, after the order is read
  EXPECT_EQ(FinishOrderRemovals(&batch), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{4}));
}

}  // namespace
