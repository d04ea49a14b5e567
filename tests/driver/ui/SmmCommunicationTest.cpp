/*
 * Exercises region allocation and the two SMM requests against a simulated SMM side. A test
 * installs SmmServices with chosen regions and answers, calls the driver function, then reads the
 * region table and the raw bytes left in the regions. Allocation marks an entry, a reset frees it
 * but keeps its contents, and a release also clears the marked bytes. Platform data travels
 * through regions that the request takes for itself, while a record is written straight into a
 * buffer that the caller must already have taken from a region. Cached services are reset between
 * installations, since each one builds its own table and handlers.
 */
#include "driver/ui/SmmCommunication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include <qx/SmmCommunicationRegion.h>

#include "driver/core/SmmHandoff.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/ui/SmmRegion.h"
#include "driver/ui/UiServiceCaches.h"
#include "host/common/LittleEndian.h"
#include "host/smm/SmmServices.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::host::readLe32;
using qx::host::readLe64;
using qx::host::writeLe32;
using qx::host::writeLe64;
using qx::host::smm::SmmServices;
using qx::host::smm::SmmSettings;

constexpr EFI_GUID kRecordGuid = {0x576A3454, 0xA9FB, 0x465F, {0x9E, 0x67, 0xBE, 0x23, 0x82, 0x6D, 0x75, 0xE2}};

// Rising values let one byte vouch for its position: counting(39) ends in 39, and counting(29,
// 0x40) starts with 0x40. Values wrap to 0 after 255.
std::vector<uint8_t> counting(size_t size, uint8_t first = 1) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

class SmmCommunicationTest : public qx::test::DriverFixture {
 protected:
  // Clearing before and after keeps state cached from one test's installation out of the next.
  void SetUp() override { ResetUiServiceCaches(); }
  void TearDown() override { ResetUiServiceCaches(); }

  // Takes down the previous installation first, so a loop can call it once per case with new
  // settings.
  SmmServices& install(const SmmSettings& settings = SmmSettings{}) {
    if (smm_ != nullptr) smm_->uninstall();
    smm_ = &qx::host::smm::installSmmServices(firmware(), settings);
    return *smm_;
  }
  // Steps by the descriptor size stored in the table, not by a fixed struct size, so it also works
  // for the table with 48-byte descriptors: index 3 lies 144 bytes after the header. The pointer
  // leads into the live table, so a write through it changes what the driver reads next.
  uint8_t* descriptor(size_t index) {
    std::span<uint8_t> table = smm_->regionTable();
    return table.data() + SmmRegionTableHeaderSize + index * readLe32(&table[SmmRegionTableDescriptorSizeOffset]);
  }
  uint32_t type(size_t index) { return readLe32(descriptor(index) + SmmRegionTypeOffset); }
  uint64_t attribute(size_t index) { return readLe64(descriptor(index) + SmmRegionAttributeOffset); }
  void* start(size_t index) { return smm_->region(index).data(); }

  // Null until install runs. The table and region helpers use it unchecked, so a test that
  // installs nothing must not call them.
  SmmServices* smm_ = nullptr;
};

TEST_F(SmmCommunicationTest, RegionsAreHandedOutWholeFromEntryOneAndMarkedInTheTable) {
  install();
  // Filling the region first gives the later zero check its meaning; a region that happened to be
  // zero already would pass it without any clearing.
  std::memset(start(1), 0xEE, 64);
  VOID* first = nullptr;
  VOID* second = nullptr;
  ASSERT_EQ(SmmRegionAllocate(64, &first), EFI_SUCCESS);
  EXPECT_EQ(first, start(1)) << "entry 0 is never handed out";
  EXPECT_EQ(type(1), SmmRegionTypeInUse);
  // The attribute holds the requested size in its upper 32 bits and the mark in bit 0, so 64 bytes
  // give 0x0000004000000001.
  EXPECT_EQ(attribute(1), (64ull << 32) | 1);
  EXPECT_EQ(static_cast<uint8_t*>(first)[63], 0) << "zero-filled";
  const uint8_t data[3] = {7, 8, 9};
  ASSERT_EQ(SmmRegionAllocateCopy(data, sizeof data, &second), EFI_SUCCESS);
  EXPECT_EQ(second, start(2));
  EXPECT_EQ(std::memcmp(second, data, sizeof data), 0);
  // 4097 bytes is one more than a 4096-byte page. An allocation must fit into a single entry;
  // neighbouring regions are not joined.
  EXPECT_EQ(SmmRegionAllocate(4097, &first), EFI_OUT_OF_RESOURCES) << "no region has two pages";
  EXPECT_EQ(SmmRegionAllocate(0, &first), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SmmRegionAllocateCopy(nullptr, 4, &first), EFI_INVALID_PARAMETER);

  SmmRegionReset();
  EXPECT_EQ(type(1), SmmRegionTypeFree);
  EXPECT_EQ(type(2), SmmRegionTypeFree);
  EXPECT_EQ(static_cast<uint8_t*>(second)[0], 7) << "a reset keeps the contents";
  // Both types are already free again here, yet the release still finds the bytes to clear. The
  // mark and size in the attribute therefore have to survive a reset, and only a release sets them
  // to 0.
  SmmRegionRelease();
  EXPECT_EQ(static_cast<uint8_t*>(second)[0], 0) << "a release clears what was marked";
  EXPECT_EQ(attribute(1), 0u);
  EXPECT_EQ(attribute(2), 0u);
}

TEST_F(SmmCommunicationTest, DescriptorsThatLieAreNeverHandedOut) {
  SmmSettings settings;
  settings.descriptorSize = 48;  // a table with padded descriptors
  // Entry 0 is reserved, entry 1 has no start, entry 2 has a type other than free, and entry 3 is
  // spoiled below. That leaves entry 4 as the first usable one.
  settings.regions = {{1, 7}, {0, 7}, {1, 4}, {1, 7}, {1, 7}};
  install(settings);
  // 2^60 pages of 4096 bytes are 2^72 bytes. In 64 bits that product wraps to 0, so the page count
  // has to be checked before it is multiplied.
  writeLe64(descriptor(3) + SmmRegionPagesOffset, 1ull << 60);  // pages that overflow the address space
  VOID* address = nullptr;
  ASSERT_EQ(SmmRegionAllocate(16, &address), EFI_SUCCESS);
  EXPECT_EQ(address, start(4)) << "start 0, a used type and overflowing pages are passed over";

  // A size mark larger than its region is cut to the region when released.
  writeLe64(descriptor(4) + SmmRegionAttributeOffset, (0x100000ull << 32) | 1);
  // The mark now claims 1 MiB for a region of 4096 bytes. The last byte of the page shows that the
  // whole region is cleared, and the cut keeps the clearing from running past its end.
  std::memset(start(4), 0xAB, 4096);
  SmmRegionRelease();
  EXPECT_EQ(static_cast<uint8_t*>(start(4))[4095], 0);
  EXPECT_EQ(attribute(4), 0u);

  // With 24-byte steps, fields at the end of one descriptor would be read from the next one, so
  // the table is refused as a whole.
  writeLe32(smm_->regionTable().data() + SmmRegionTableDescriptorSizeOffset, 24);
  EXPECT_EQ(SmmRegionAllocate(16, &address), EFI_OUT_OF_RESOURCES) << "descriptors smaller than their fields";
}

// Install is not called, so there is no region table to find. Reset and release must simply
// return, and a request fails at its first allocation.
TEST_F(SmmCommunicationTest, WithoutATableNothingIsAllocated) {
  VOID* address = nullptr;
  EXPECT_EQ(SmmRegionAllocate(16, &address), EFI_OUT_OF_RESOURCES);
  SmmRegionReset();
  SmmRegionRelease();
  UINTN size = 4;
  UINT8 data[4] = {};
  EXPECT_EQ(SmmRequestPlatformData(data, &size), EFI_OUT_OF_RESOURCES);
}

TEST_F(SmmCommunicationTest, PlatformDataIsCopiedBackAndTheRegionsGivenBack) {
  SmmSettings settings;
  settings.platformData = SmmSettings::Answer{EFI_SUCCESS, counting(39), std::nullopt};
  install(settings);
  UINT8 data[39] = {};
  UINTN size = sizeof data;
  ASSERT_EQ(SmmRequestPlatformData(data, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 39u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[38], 39);
  // The regions are given back with a reset, not a release: the types are free, but the request
  // bytes are still there for the checks below.
  EXPECT_EQ(type(1), SmmRegionTypeFree);
  EXPECT_EQ(type(2), SmmRegionTypeFree);

  auto requests = events("smm-request");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["handler"], "67511BA8-5A25-4BBA-AC59-F00FEB85DFFA");
  EXPECT_EQ(requests[0]["answer"]["status"], "EFI_SUCCESS");
  // The request as sent: the handler's GUID, length 0x18, function 4.
  const uint8_t* request = static_cast<uint8_t*>(start(1));
  EXPECT_EQ(readLe32(request), 0x67511BA8u);
  EXPECT_EQ(readLe64(request + SmmPlatformRequestLengthOffset), 0x18u);
  EXPECT_EQ(request[SmmPlatformRequestFunctionOffset], 4);
  // The request points to region 2, not to the caller's buffer. The handler writes its answer
  // there, and the driver copies it to data afterwards.
  EXPECT_EQ(readLe64(request + SmmPlatformRequestDataOffset), reinterpret_cast<uintptr_t>(start(2)));

  // Buffer and size must be given together or both left out. With both left out the request still
  // goes to the handler, whose 39 bytes do not fit into no room, hence this status and not a
  // parameter error.
  EXPECT_EQ(SmmRequestPlatformData(nullptr, nullptr), EFI_BUFFER_TOO_SMALL) << "no data: the status alone";
  EXPECT_EQ(SmmRequestPlatformData(nullptr, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SmmRequestPlatformData(data, nullptr), EFI_INVALID_PARAMETER);
  size = 0;
  EXPECT_EQ(SmmRequestPlatformData(data, &size), EFI_INVALID_PARAMETER);
}

TEST_F(SmmCommunicationTest, PlatformDataAnswersThatAreNotASuccess) {
  struct Case {
    const char* name;
    std::optional<SmmSettings::Answer> handler;
    EFI_STATUS expected;
    UINTN sizeAfter;
  };
  // The size changes only when the buffer is too small, and then tells the room needed: 64 for a
  // 64-byte answer. Other failures leave the caller's 39 as it was.
  const Case cases[] = {
      {"needs more room", SmmSettings::Answer{EFI_SUCCESS, counting(64), std::nullopt}, EFI_BUFFER_TOO_SMALL, 64},
      {"handler error", SmmSettings::Answer{EFI_DEVICE_ERROR, {}, std::nullopt}, EFI_DEVICE_ERROR, 39},
      {"nobody answers", std::nullopt, EFI_NOT_FOUND, 39},
  };
  for (const Case& c : cases) {
    SmmSettings settings;
    settings.platformData = c.handler;
    install(settings);
    UINT8 data[39];
    // The answers of counting begin with 1, so a surviving 0x5A proves that no part of one reached
    // the caller.
    std::memset(data, 0x5A, sizeof data);
    UINTN size = sizeof data;
    EXPECT_EQ(SmmRequestPlatformData(data, &size), c.expected) << c.name;
    EXPECT_EQ(size, c.sizeAfter) << c.name;
    EXPECT_EQ(data[0], 0x5A) << c.name << ": nothing copied";
    EXPECT_EQ(type(1), SmmRegionTypeFree) << c.name;
    ResetUiServiceCaches();
  }
}

TEST_F(SmmCommunicationTest, WithoutTheProtocolNoRegionStaysMarked) {
  SmmSettings settings;
  // The region table exists but the protocol does not, so allocation could succeed while sending
  // cannot. Both regions must be free after the failure.
  settings.communication = false;
  install(settings);
  UINT8 data[8] = {};
  UINTN size = sizeof data;
  EXPECT_EQ(SmmRequestPlatformData(data, &size), EFI_NOT_FOUND);
  EXPECT_EQ(type(1), SmmRegionTypeFree);
  EXPECT_EQ(type(2), SmmRegionTypeFree);
  EXPECT_EQ(SmmCommunicate(data, nullptr), EFI_INVALID_PARAMETER);
  // A record request reports the absent protocol as EFI_NOT_STARTED, where the platform data
  // request above reports EFI_NOT_FOUND.
  EXPECT_EQ(SmmRequestRecord(&kRecordGuid, data, &size), EFI_NOT_STARTED);
}

TEST_F(SmmCommunicationTest, OnlyEntryZeroFreeFailsRequestAButServesRequestB) {
  SmmSettings settings;
  // Only entry 0 is free. Platform data allocates from entry 1 upward and finds no room, while the
  // record request may place its own header in entry 0.
  settings.regions = {{1, 7}, {1, 0}, {1, 0}};
  settings.platformData = SmmSettings::Answer{EFI_SUCCESS, counting(39), std::nullopt};
  settings.records = std::vector<SmmSettings::Record>{{kRecordGuid, {EFI_SUCCESS, counting(29, 0x40), std::nullopt}}};
  install(settings);
  UINT8 data[39] = {};
  UINTN size = sizeof data;
  EXPECT_EQ(SmmRequestPlatformData(data, &size), EFI_OUT_OF_RESOURCES);

  // The record's buffer must lie in a region: the caller takes entry 2.
  writeLe32(descriptor(2) + SmmRegionTypeOffset, SmmRegionTypeFree);
  VOID* record = nullptr;
  ASSERT_EQ(SmmRegionAllocate(29, &record), EFI_SUCCESS);
  size = 29;
  EXPECT_EQ(SmmRequestRecord(&kRecordGuid, record, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 29u);
  EXPECT_EQ(static_cast<uint8_t*>(record)[0], 0x40);
  const uint8_t* request = static_cast<uint8_t*>(start(0));
  EXPECT_EQ(readLe32(request), 0x2A3CFEBDu) << "request B lives in entry 0";
  EXPECT_EQ(readLe32(request + SmmRecordRequestFunctionOffset), 3u);
  EXPECT_EQ(readLe32(request + SmmRecordRequestInnerLengthOffset), 0x30u);
}

TEST_F(SmmCommunicationTest, RecordRequestsReturnTheServicesAnswer) {
  SmmSettings settings;
  // Entry 1 is the only free region and goes to the record buffer below, which leaves none for the
  // request itself.
  settings.regions = {{1, 4}, {1, 7}};  // no free region for the request: it goes on the stack
  settings.records = std::vector<SmmSettings::Record>{{kRecordGuid, {EFI_SUCCESS, counting(29), std::nullopt}}};
  install(settings);
  VOID* record = nullptr;
  ASSERT_EQ(SmmRegionAllocate(29, &record), EFI_SUCCESS);
  UINTN size = 29;
  EXPECT_EQ(SmmRequestRecord(&kRecordGuid, record, &size), EFI_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t*>(record)[28], 29);

  const EFI_GUID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  size = 29;
  // An unknown GUID sets the size to 0, while a buffer that is too small sets it to the 29 bytes
  // needed.
  EXPECT_EQ(SmmRequestRecord(&other, record, &size), EFI_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  size = 8;
  EXPECT_EQ(SmmRequestRecord(&kRecordGuid, record, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 29u);
  // The service accepts a request that lies on the stack, but not a record buffer there.
  UINT8 outside[29];
  size = sizeof outside;
  EXPECT_EQ(SmmRequestRecord(&kRecordGuid, outside, &size), EFI_ACCESS_DENIED)
      << "the service writes only into regions";
}

TEST_F(SmmCommunicationTest, WithoutARecordServiceThePresetStatusStands) {
  install();
  VOID* record = nullptr;
  ASSERT_EQ(SmmRegionAllocate(29, &record), EFI_SUCCESS);
  UINTN size = 29;
  // With no service to answer, the status field keeps the all-ones value it was sent with, so the
  // caller cannot take silence for success.
  EXPECT_EQ(SmmRequestRecord(&kRecordGuid, record, &size), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(size, 29u) << "the size field comes back as sent";
}

TEST_F(SmmCommunicationTest, HandoffDataIsTheFirst32BytesOfA39ByteAnswer) {
  struct Case {
    size_t answerSize;
    EFI_STATUS expected;
    uint8_t firstByte;
  };
  // Only 39 bytes will do. 38 would fit but is the wrong size, and 40 does not fit the buffer at
  // all. In the good case bytes 0 to 31 run from 0x10 to 0x2F.
  const Case cases[] = {{39, EFI_SUCCESS, 0x10}, {38, EFI_BAD_BUFFER_SIZE, 0}, {40, EFI_BUFFER_TOO_SMALL, 0}};
  for (const Case& c : cases) {
    // The data is global, so without this the bytes of the successful first case would still be
    // there when the failing ones are checked.
    std::memset(gSmmHandoffData, 0, sizeof gSmmHandoffData);
    SmmSettings settings;
    settings.platformData = SmmSettings::Answer{EFI_SUCCESS, counting(c.answerSize, 0x10), std::nullopt};
    install(settings);
    size_t before = poolBuffersInUse();
    EXPECT_EQ(LoadSmmHandoffData(), c.expected) << c.answerSize;
    EXPECT_EQ(gSmmHandoffData[0], c.firstByte) << c.answerSize;
    EXPECT_EQ(gSmmHandoffData[31], c.firstByte == 0 ? 0 : c.firstByte + 31) << c.answerSize;
    EXPECT_EQ(poolBuffersInUse(), before);
    // Region 2 carried the answer. Zero bytes and a zero attribute show that the regions were
    // released here, not merely reset.
    EXPECT_EQ(static_cast<uint8_t*>(start(2))[0], 0) << "the answer does not stay in the regions";
    EXPECT_EQ(attribute(2), 0u);
    ResetUiServiceCaches();
  }
  std::memset(gSmmHandoffData, 0, sizeof gSmmHandoffData);
}

// Stands in for CreateEventEx and fails each call, which forces the path without an event.
EFI_STATUS EFIAPI RefuseEvent(UINT32, EFI_TPL, EFI_EVENT_NOTIFY, const VOID*, const EFI_GUID*, EFI_EVENT*) {
  return EFI_OUT_OF_RESOURCES;
}

TEST_F(SmmCommunicationTest, HandoffDataIsFetchedAtOnceWhenTheEndOfDxeEventCannotBeMade) {
  std::memset(gSmmHandoffData, 0, sizeof gSmmHandoffData);
  SmmSettings settings;
  settings.platformData = SmmSettings::Answer{EFI_SUCCESS, counting(39, 0x10), std::nullopt};
  install(settings);
  // The SMM side does not say it is ready: the fetch waits for end of DXE.
  for (EFI_HANDLE handle : firmware().handles().handlesWith(PlatformSmmReadyProtocolGuid)) {
    ASSERT_EQ(firmware().handles().uninstallProtocol(handle, PlatformSmmReadyProtocolGuid, nullptr), EFI_SUCCESS);
  }
  const auto createEventEx = gBS->CreateEventEx;
  gBS->CreateEventEx = RefuseEvent;
  ScheduleSmmHandoffData();
  // Restored before the checks, so that later code using the boot services table gets the real
  // function again.
  gBS->CreateEventEx = createEventEx;
  // The data is there as soon as the scheduling call returns, since no event could fetch it later.
  EXPECT_EQ(gSmmHandoffData[0], 0x10);
  std::memset(gSmmHandoffData, 0, sizeof gSmmHandoffData);
}

}  // namespace
