/*
 * Checks the helpers that read a whole variable into a new pool buffer, which the caller then
 * frees. The read takes two GetVariable calls, one for the size and one for the data, and the
 * tests break it at each stage: variable absent, no memory, error on the second call. SetUp stores
 * a three-byte variable and notes the pool count, and TearDown compares that count, so a test must
 * free what it was given.
 */
#include "driver/lib/VariableRead.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "tests/support/DriverFixture.h"

namespace {

constexpr EFI_GUID kTestGuid = {0x3C0E3A57, 0x9E1B, 0x4C2D, {0x8E, 0x61, 0x0A, 0x5B, 0x1F, 0x77, 0x22, 0x90}};

// GetVariable that answers the size query truthfully and fails the read
// that follows, as a store whose device goes away between the two would.
EFI_GET_VARIABLE gRealGetVariable = nullptr;
// Calls since the last reset. Number 2 is the data read, provided the count was 0 when the helper
// under test started.
int gGetVariableCalls = 0;

EFI_STATUS EFIAPI FailSecondRead(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes, UINTN* Size,
                                 VOID* Data) {
  if (++gGetVariableCalls == 2) {
    return EFI_DEVICE_ERROR;
  }
  return gRealGetVariable(Name, Guid, Attributes, Size, Data);
}

class VariableReadTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override {
    setVariable(u"Present", kTestGuid, std::vector<uint8_t>{1, 2, 3});
    // Taken after the variable is stored, so that memory held by the store does not count as a
    // leak.
    baseline_ = poolBuffersInUse();
  }
  void TearDown() override {
    // Non-null only when the test swapped the function. Clearing it afterwards tells the next
    // TearDown that there is nothing to restore.
    if (gRealGetVariable != nullptr) {
      gRT->GetVariable = gRealGetVariable;
      gRealGetVariable = nullptr;
    }
    EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked";
  }
  // Call it once per test: a second call would save the replacement as the real function, and
  // TearDown would leave it installed.
  void failSecondRead() {
    gRealGetVariable = gRT->GetVariable;
    gGetVariableCalls = 0;
    gRT->GetVariable = FailSecondRead;
  }
  size_t baseline_ = 0;
};

TEST_F(VariableReadTest, ReadsAWholeVariableIntoANewBuffer) {
  VOID* value = nullptr;
  UINTN size = 0;
  ASSERT_EQ(ReadVariable(u"Present", &kTestGuid, &value, &size), EFI_SUCCESS);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(static_cast<uint8_t*>(value)[2], 3);
  FreePool(value);

  value = nullptr;
  // ReadVariable accepts a null size pointer, whereas GetVariableAndSize refuses one.
  EXPECT_EQ(ReadVariable(u"Present", &kTestGuid, &value, nullptr), EFI_SUCCESS);
  FreePool(value);

  UINTN sizeOnly = 0;
  VOID* buffer = GetVariableAndSize(u"Present", &kTestGuid, &sizeOnly);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(sizeOnly, 3u);
  FreePool(buffer);
}

TEST_F(VariableReadTest, AbsentVariableGivesNotFoundNullAndSizeZero) {
  // The junk pointer and the 99 are there to be overwritten: null and 0 afterwards must come from
  // the function itself.
  VOID* value = reinterpret_cast<VOID*>(1);
  UINTN size = 99;
  EXPECT_EQ(ReadVariable(u"Absent", &kTestGuid, &value, &size), EFI_NOT_FOUND);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(size, 0u);

  size = 99;
  EXPECT_EQ(GetVariableAndSize(u"Absent", &kTestGuid, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(VariableReadTest, FailedSecondReadFreesTheBufferAndReturnsItsError) {
  failSecondRead();
  VOID* value = reinterpret_cast<VOID*>(1);
  UINTN size = 99;
  EXPECT_EQ(ReadVariable(u"Present", &kTestGuid, &value, &size), EFI_DEVICE_ERROR);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(size, 0u);

  // Without the reset the next two calls would be numbers 3 and 4, and the read would succeed.
  gGetVariableCalls = 0;
  size = 99;
  EXPECT_EQ(GetVariableAndSize(u"Present", &kTestGuid, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(VariableReadTest, AllocationFailureGivesOutOfResources) {
  failNthAllocation(1);
  VOID* value = reinterpret_cast<VOID*>(1);
  UINTN size = 99;
  EXPECT_EQ(ReadVariable(u"Present", &kTestGuid, &value, &size), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(value, nullptr);
  // The size query had succeeded by then, yet without a buffer the reported size must be 0 and not
  // 3.
  EXPECT_EQ(size, 0u);

  failNthAllocation(1);
  size = 99;
  EXPECT_EQ(GetVariableAndSize(u"Present", &kTestGuid, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(VariableReadTest, MissingArgumentsAreRefused) {
  VOID* value = nullptr;
  EXPECT_EQ(ReadVariable(nullptr, &kTestGuid, &value, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadVariable(u"Present", nullptr, &value, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadVariable(u"Present", &kTestGuid, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetVariableAndSize(u"Present", &kTestGuid, nullptr), nullptr);
}

}  // namespace
