/*
 * Exercises UEFI boot services through the function table, on the firmware that the shared driver
 * fixture provides. Protocol calls create and remove handles, calls that return lists allocate
 * buffers which the fixture counts, and timers run on virtual time, so a test can assert exact
 * microseconds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/BootServicesTable.h"
#include "host/core/Crc32.h"
#include "tests/support/DriverFixture.h"

namespace qx::host {
namespace {

// GUIDs for these tests alone. The interfaces installed under them are addresses of local ints,
// which the tests compare but do not read through.
constexpr EFI_GUID kProtocolA = {0xA0A0A0A0, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kProtocolB = {0xB0B0B0B0, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Every call goes through the table as the driver makes it: EFIAPI thunks,
// variadic lists in the UEFI calling convention, results in pool buffers.
class BootServicesTableTest : public test::DriverFixture {
 protected:
  EFI_BOOT_SERVICES* bs() { return firmware().bootServices(); }
  // The table takes pointers to non-const GUIDs. The cast suits the constants above only as long
  // as a service does not write through it.
  EFI_GUID* guid(const EFI_GUID& g) { return const_cast<EFI_GUID*>(&g); }
};

TEST_F(BootServicesTableTest, InstallMultipleReadsTheWholeListAndUninstallsItAgain) {
  int a = 1;
  int b = 2;
  EFI_HANDLE handle = nullptr;
  // The arguments alternate between GUID and interface, and the closing nullptr is what ends the
  // list. A null handle asks for a new one.
  ASSERT_EQ(bs()->InstallMultipleProtocolInterfaces(&handle, guid(kProtocolA), &a, guid(kProtocolB), &b, nullptr),
            EFI_SUCCESS);
  VOID* found = nullptr;
  ASSERT_EQ(bs()->HandleProtocol(handle, guid(kProtocolB), &found), EFI_SUCCESS);
  EXPECT_EQ(found, &b);

  // All or nothing: a protocol already there fails the call and installs nothing of it.
  EFI_HANDLE other = nullptr;
  EXPECT_EQ(bs()->InstallMultipleProtocolInterfaces(&other, guid(kProtocolA), &a, guid(kProtocolA), &b, nullptr),
            EFI_INVALID_PARAMETER);
  // Still null, although the first pair alone would have produced a new handle.
  EXPECT_EQ(other, nullptr);

  // The interface pointer must match as well as the GUID. The refused call removes nothing, so the
  // full uninstall after it still finds both protocols.
  EXPECT_EQ(bs()->UninstallMultipleProtocolInterfaces(handle, guid(kProtocolA), &b, nullptr), EFI_INVALID_PARAMETER)
      << "not the installed interface";
  EXPECT_EQ(bs()->UninstallMultipleProtocolInterfaces(handle, guid(kProtocolA), &a, guid(kProtocolB), &b, nullptr),
            EFI_SUCCESS);
  // A handle exists through its protocols: removing the last one ends the handle itself.
  EXPECT_FALSE(firmware().handles().isHandle(handle));
}

TEST_F(BootServicesTableTest, BufferResultsComeFromThePoolForTheCallerToFree) {
  int a = 1;
  EFI_HANDLE first = nullptr;
  EFI_HANDLE second = nullptr;
  ASSERT_EQ(bs()->InstallProtocolInterface(&first, guid(kProtocolA), EFI_NATIVE_INTERFACE, &a), EFI_SUCCESS);
  ASSERT_EQ(bs()->InstallProtocolInterface(&second, guid(kProtocolA), EFI_NATIVE_INTERFACE, &a), EFI_SUCCESS);
  // Taken after the installs, so that only the result buffers requested below make a difference.
  const size_t buffersBefore = poolBuffersInUse();

  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  ASSERT_EQ(bs()->LocateHandleBuffer(ByProtocol, guid(kProtocolA), nullptr, &count, &handles), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(handles[0], first);
  EXPECT_EQ(handles[1], second);

  EFI_GUID** protocols = nullptr;
  ASSERT_EQ(bs()->ProtocolsPerHandle(first, &protocols, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(*protocols[0], kProtocolA);

  VOID* interface = nullptr;
  ASSERT_EQ(
      bs()->OpenProtocol(first, guid(kProtocolA), &interface, imageHandle(), nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
      EFI_SUCCESS);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  ASSERT_EQ(bs()->OpenProtocolInformation(first, guid(kProtocolA), &entries, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].AgentHandle, imageHandle());
  EXPECT_EQ(entries[0].OpenCount, 1u);

  // The three are handles, protocols and entries. OpenProtocol adds none, as it hands out the
  // installed pointer, and the protocol list is released with a single FreePool.
  EXPECT_EQ(poolBuffersInUse(), buffersBefore + 3);
  EXPECT_EQ(bs()->FreePool(handles), EFI_SUCCESS);
  EXPECT_EQ(bs()->FreePool(protocols), EFI_SUCCESS);
  EXPECT_EQ(bs()->FreePool(entries), EFI_SUCCESS);

  // A failed allocation leaves nothing behind and says so.
  failNthAllocation(1);
  // The variable still holds the address of a freed buffer; clearing it lets the null check show
  // that the failed call handed nothing out.
  handles = nullptr;
  EXPECT_EQ(bs()->LocateHandleBuffer(ByProtocol, guid(kProtocolA), nullptr, &count, &handles), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(handles, nullptr);
  EXPECT_EQ(poolBuffersInUse(), buffersBefore);
  EXPECT_EQ(bs()->LocateHandleBuffer(ByProtocol, guid(kProtocolB), nullptr, &count, &handles), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
}

TEST_F(BootServicesTableTest, MemoryUtilitiesBehaveAsTheirDefinitionSays) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Source bytes 0 to 3 and target bytes 2 to 5 share two bytes. A simple loop from the front
  // would copy the overwritten 1 and 2 again; the expected 3 and 4 require the behaviour of
  // memmove.
  bs()->CopyMem(bytes + 2, bytes, 4);  // overlapping, forwards
  EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x01\x02\x03\x04\x07\x08", 8), 0);
  // SetMem takes the size before the value, the reverse of memset: bytes 0 to 2 become 0xEE and
  // byte 3 keeps its value.
  bs()->SetMem(bytes, 3, 0xEE);
  EXPECT_EQ(bytes[2], 0xEE);
  EXPECT_EQ(bytes[3], 0x02);
  // With a length of zero the null pointers must not be followed.
  bs()->CopyMem(nullptr, nullptr, 0);

  UINT32 crc = 0;
  EXPECT_EQ(bs()->CalculateCrc32(const_cast<char*>("123456789"), 9, &crc), EFI_SUCCESS);
  // The well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(bs()->CalculateCrc32(bytes, 0, &crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs()->CalculateCrc32(nullptr, 4, &crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs()->CalculateCrc32(bytes, 4, nullptr), EFI_INVALID_PARAMETER);

  EFI_BOOT_SERVICES copy = *bs();
  // The checksum is defined with its own field as zero. Clearing it in a copy leaves the live
  // table unchanged.
  copy.Hdr.CRC32 = 0;
  EXPECT_EQ(crc32(&copy, sizeof copy), bs()->Hdr.CRC32) << "the table is sealed";
}

TEST_F(BootServicesTableTest, GetMemoryMapAnswersTheSizeItNeedsThenTheMap) {
  UINTN size = 0;
  UINTN key = 0;
  UINTN descriptorSize = 0;
  UINT32 version = 0;
  EXPECT_EQ(bs()->GetMemoryMap(nullptr, nullptr, &key, &descriptorSize, &version), EFI_INVALID_PARAMETER);
  // A size of 0 asks how much is needed: the call fails but fills in the size, stride and version
  // used below.
  ASSERT_EQ(bs()->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(descriptorSize, BootServicesTable::kMemoryDescriptorStride);
  EXPECT_EQ(version, EFI_MEMORY_DESCRIPTOR_VERSION);
  // The vector is not allocated through the boot services, where a pool allocation between the two
  // calls could make the map grow.
  std::vector<uint8_t> map(size);
  ASSERT_EQ(
      bs()->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptorSize, &version),
      EFI_SUCCESS);
  bool free = false;
  // The step is the reported stride, not sizeof, because descriptors may lie further apart than
  // the structure is long. Copying each one out avoids relying on the alignment of the byte
  // buffer.
  for (size_t offset = 0; offset + sizeof(EFI_MEMORY_DESCRIPTOR) <= size; offset += descriptorSize) {
    EFI_MEMORY_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, map.data() + offset, sizeof descriptor);
    free = free || (descriptor.Type == EfiConventionalMemory && descriptor.NumberOfPages > 0);
  }
  EXPECT_TRUE(free) << "a loader looks for free memory";
}

TEST_F(BootServicesTableTest, TimersRunOnTheClockThatStallMoves) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  const uint64_t start = firmware().clock().nowUs();
  // SetTimer counts in units of 100 ns but Stall in microseconds, so the stall of 999'999 stops 1
  // us before the expiry.
  ASSERT_EQ(bs()->SetTimer(timer, TimerRelative, 10'000'000), EFI_SUCCESS);  // one second
  EXPECT_EQ(bs()->Stall(999'999), EFI_SUCCESS);
  EXPECT_EQ(bs()->CheckEvent(timer), EFI_NOT_READY);
  EXPECT_EQ(firmware().clock().nowUs() - start, 1'000'000u)
      << "a check in vain lets time run to the next tick, or to a timer's expiry before it";
  EXPECT_EQ(bs()->CheckEvent(timer), EFI_SUCCESS);
  ASSERT_EQ(bs()->SetTimer(timer, TimerRelative, 10'000'000), EFI_SUCCESS);
  const uint64_t tick = EventService::kTimerTickUs;
  // Rounding down and adding one gives the tick strictly after now, even when now lies on a tick.
  // The timer expires later than that, so the check stops at the tick.
  const uint64_t nextTick = (firmware().clock().nowUs() / tick + 1) * tick;
  EXPECT_EQ(bs()->CheckEvent(timer), EFI_NOT_READY);
  EXPECT_EQ(firmware().clock().nowUs(), nextTick) << "a loader polling in a loop sees time pass";

  // Setting the timer again replaces the pending second: 5'000'000 units of 100 ns are the 500'000
  // us that the wait must cover.
  ASSERT_EQ(bs()->SetTimer(timer, TimerRelative, 5'000'000), EFI_SUCCESS);
  UINTN index = 9;
  const uint64_t before = firmware().clock().nowUs();
  EXPECT_EQ(bs()->WaitForEvent(1, &timer, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(firmware().clock().nowUs() - before, 500'000u) << "waiting moves time to the expiry, no further";
  EXPECT_EQ(bs()->CloseEvent(timer), EFI_SUCCESS);
}

}  // namespace
}  // namespace qx::host
