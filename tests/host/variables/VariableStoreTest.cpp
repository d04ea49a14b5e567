/*
 * Exercises the room accounting and the injected failures of MemoryVariableStore through write,
 * erase and find. The variables share one GUID, so names alone tell them apart, and the fill byte
 * shows whose data survived. Steps within a test build on each other: later expectations depend on
 * the room used or the calls counted before.
 */
#include "host/variables/VariableStore.h"

#include <gtest/gtest.h>

#include "host/variables/MemoryVariableStore.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kGuid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

StoredVariable variable(std::u16string name, size_t dataSize, uint8_t fill = 0xAB) {
  return StoredVariable{std::move(name), kGuid, 7, std::vector<uint8_t>(dataSize, fill)};
}

TEST(VariableStoreTest, AFullStoreRefusesWhatDoesNotFitAndKeepsItsContents) {
  const size_t capacity = variableCost(1, 50) + variableCost(1, 30);
  MemoryVariableStore store(capacity);
  ASSERT_EQ(store.write(variable(u"A", 50)), EFI_SUCCESS);
  ASSERT_EQ(store.write(variable(u"B", 30)), EFI_SUCCESS);
  EXPECT_EQ(store.remainingBytes(), 0u);
  EXPECT_EQ(store.write(variable(u"C", 1)), EFI_OUT_OF_RESOURCES);
  // The store is full, so one more byte for A is refused; a fill of 0x11 in the next find would
  // mean the old data had been touched.
  EXPECT_EQ(store.write(variable(u"A", 51, 0x11)), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(store.find(u"A", kGuid)->data, std::vector<uint8_t>(50, 0xAB));
  EXPECT_EQ(store.find(u"C", kGuid), nullptr);
  // Replacing a variable with a smaller one, or removing one, frees its room.
  EXPECT_EQ(store.write(variable(u"A", 40)), EFI_SUCCESS);
  // Shrinking A from 50 to 40 bytes frees less than variableCost(1, 0), so even an empty C must
  // wait until B is erased.
  EXPECT_EQ(store.write(variable(u"C", 0)), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(store.erase(u"B", kGuid), EFI_SUCCESS);
  EXPECT_EQ(store.write(variable(u"C", 20)), EFI_SUCCESS);
  EXPECT_EQ(store.usedBytes(), variableCost(1, 40) + variableCost(1, 20));
}

TEST(VariableStoreTest, AnInjectedFailureHitsExactlyTheNthWriteOrErase) {
  MemoryVariableStore store;
  ASSERT_EQ(store.write(variable(u"A", 4)), EFI_SUCCESS);
  // Writes and erases share the count: B is 1, replacing A is 2, the erase is 3 and fails. That
  // spends the failure, so the repeated erase succeeds.
  store.failWrite(3, EFI_DEVICE_ERROR);
  EXPECT_EQ(store.write(variable(u"B", 4)), EFI_SUCCESS);
  EXPECT_EQ(store.write(variable(u"A", 8, 0x22)), EFI_SUCCESS);
  EXPECT_EQ(store.erase(u"A", kGuid), EFI_DEVICE_ERROR);
  EXPECT_EQ(store.find(u"A", kGuid)->data, std::vector<uint8_t>(8, 0x22));
  EXPECT_EQ(store.erase(u"A", kGuid), EFI_SUCCESS);

  store.failWrite(1, EFI_WRITE_PROTECTED);
  EXPECT_EQ(store.write(variable(u"C", 4)), EFI_WRITE_PROTECTED);
  EXPECT_EQ(store.find(u"C", kGuid), nullptr);
  EXPECT_EQ(store.write(variable(u"C", 4)), EFI_SUCCESS);

  store.failWrite(1, EFI_DEVICE_ERROR);
  // A count of 0 disarms the failure armed just before.
  store.failWrite(0, EFI_SUCCESS);
  EXPECT_EQ(store.write(variable(u"D", 4)), EFI_SUCCESS);
}

TEST(VariableStoreTest, EraseOfAnUnknownVariableIsNotFound) {
  MemoryVariableStore store;
  EXPECT_EQ(store.erase(u"Nothing", kGuid), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace qx::host
