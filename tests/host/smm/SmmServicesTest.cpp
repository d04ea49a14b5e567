/*
 * Drives the SMM communication service with hand-built request messages and checks the region
 * table it publishes. Results arrive on two levels: the return value of the call tells whether the
 * message was delivered, and a status field inside the message tells what the handler made of it.
 * Answers are written to the address named in the request, which must lie in one of the service's
 * regions. The last test covers reading the same settings from a machine description.
 */
#include "host/smm/SmmServices.h"

#include <gtest/gtest.h>

#include <cstring>

#include <qx/SmmCommunicationRegion.h>

#include "host/common/LittleEndian.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::host::smm::SmmServices;
using qx::host::smm::SmmSettings;

class HostSmmServicesTest : public qx::test::DriverFixture {};

// Builds a complete request: handler GUID, message length, then the address and size of the data
// buffer, the function and a status. The address is a plain pointer value, so the buffer must
// outlive the call.
std::vector<uint8_t> platformRequest(uint64_t dataAddress, uint32_t dataSize) {
  std::vector<uint8_t> request(SmmPlatformRequestSize);
  std::memcpy(request.data(), &gSmmPlatformDataHandlerGuid, sizeof(EFI_GUID));
  qx::host::writeLe64(&request[SmmPlatformRequestLengthOffset], SmmPlatformRequestMessageLength);
  qx::host::writeLe64(&request[SmmPlatformRequestDataOffset], dataAddress);
  qx::host::writeLe32(&request[SmmPlatformRequestDataSizeOffset], dataSize);
  request[SmmPlatformRequestFunctionOffset] = SmmPlatformRequestFunction;
  // Preset to an error so that a handler that answers can be told from one that leaves the message
  // untouched.
  qx::host::writeLe64(&request[SmmPlatformRequestStatusOffset], EFI_NOT_FOUND);
  return request;
}

TEST_F(HostSmmServicesTest, TheTableDescribesRealPagesAndTheProtocolChecksItsBuffer) {
  SmmSettings settings;
  // Each region is given as pages and type: two pages of type 7, which make the 8192 bytes checked
  // below, and one page of type 4.
  settings.regions = {{2, 7}, {1, 4}};
  settings.platformData = SmmSettings::Answer{EFI_SUCCESS, {1, 2, 3}, std::nullopt};
  SmmServices& smm = qx::host::smm::installSmmServices(firmware(), settings);
  auto* table = static_cast<uint8_t*>(firmware().configurationTable(gSmmCommunicationRegionTableGuid));
  ASSERT_EQ(table, smm.regionTable().data());
  EXPECT_EQ(qx::host::readLe32(table + SmmRegionTableEntriesOffset), 2u);
  EXPECT_EQ(qx::host::readLe32(table + SmmRegionTableDescriptorSizeOffset), 40u);
  // The second descriptor is found by the descriptor size the table states, here 40. A description
  // may choose another size, so the stride must not be taken as fixed.
  const uint8_t* second = table + SmmRegionTableHeaderSize + 40;
  EXPECT_EQ(qx::host::readLe32(second + SmmRegionTypeOffset), 4u);
  EXPECT_EQ(qx::host::readLe64(second + SmmRegionPhysicalStartOffset),
            reinterpret_cast<uintptr_t>(smm.region(1).data()));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(smm.region(0).data()) % SmmRegionPageSize, 0u);
  EXPECT_EQ(smm.region(0).size(), 8192u);

  void* interface = nullptr;
  ASSERT_EQ(firmware().handles().locateProtocol(&gEfiSmmCommunicationProtocolGuid, nullptr, &interface), EFI_SUCCESS);
  auto* protocol = static_cast<EFI_SMM_COMMUNICATION_PROTOCOL*>(interface);
  uint8_t* data = smm.region(0).data();
  // The request offers 8 bytes and the answer has 3, so the size field comes back as 3.
  std::vector<uint8_t> request = platformRequest(reinterpret_cast<uintptr_t>(data), 8);
  UINTN size = request.size();
  EXPECT_EQ(protocol->Communicate(protocol, request.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(qx::host::readLe64(&request[SmmPlatformRequestStatusOffset]), EFI_SUCCESS);
  EXPECT_EQ(qx::host::readLe32(&request[SmmPlatformRequestDataSizeOffset]), 3u);
  EXPECT_EQ(data[2], 3);

  // 32 bytes hold the whole header, but the message length it states runs past them. With 8 bytes
  // even the header is incomplete, which gives a different error.
  size = 0x20;
  EXPECT_EQ(protocol->Communicate(protocol, request.data(), &size), EFI_BAD_BUFFER_SIZE) << "message past the size";
  size = 8;
  EXPECT_EQ(protocol->Communicate(protocol, request.data(), &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->Communicate(protocol, nullptr, &size), EFI_INVALID_PARAMETER);
  // Only the GUID is overwritten and the length after it stays valid, so the call gets as far as
  // looking for a handler. The size must be restored first, as the calls above lowered it.
  std::memset(request.data(), 0x11, 16);
  size = request.size();
  EXPECT_EQ(protocol->Communicate(protocol, request.data(), &size), EFI_NOT_FOUND) << "no handler for that GUID";

  auto requests = events("smm-request");
  // The five calls so far leave four events, and the last of them belongs to the unknown GUID.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["name"], "platform-data");
  EXPECT_EQ(requests[0]["answer"]["size"], 3);
  EXPECT_EQ(requests[3]["status"], "EFI_NOT_FOUND");

  // A buffer shorter than the header is read no further than its size (the
  // sanitizer build catches a read past these 8 bytes).
  std::vector<uint8_t> shortBuffer(8, 0x22);
  size = shortBuffer.size();
  EXPECT_EQ(protocol->Communicate(protocol, shortBuffer.data(), &size), EFI_INVALID_PARAMETER);
}

TEST_F(HostSmmServicesTest, AHandlerLeavesRequestsItCannotReadAlone) {
  SmmSettings settings;
  settings.platformData = SmmSettings::Answer{EFI_SUCCESS, {1}, std::nullopt};
  SmmServices& smm = qx::host::smm::installSmmServices(firmware(), settings);
  std::vector<uint8_t> request = platformRequest(reinterpret_cast<uintptr_t>(smm.region(0).data()), 8);
  // A function number other than the one the handler serves: the call still succeeds, and only the
  // untouched preset shows that nothing was answered.
  request[SmmPlatformRequestFunctionOffset] = 5;
  UINTN size = request.size();
  EXPECT_EQ(smm.communicate(request.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(qx::host::readLe64(&request[SmmPlatformRequestStatusOffset]), EFI_NOT_FOUND) << "the preset stands";

  // A stack buffer belongs to none of the regions. The refusal is written into the message while
  // the call itself returns success.
  uint8_t outside[8] = {};
  request = platformRequest(reinterpret_cast<uintptr_t>(outside), sizeof outside);
  EXPECT_EQ(smm.communicate(request.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(qx::host::readLe64(&request[SmmPlatformRequestStatusOffset]), EFI_ACCESS_DENIED);
  EXPECT_EQ(outside[0], 0) << "nothing is written outside the regions";
}

TEST_F(HostSmmServicesTest, TheDescriptionGivesRegionsAndAnswers) {
  // The extra braces matter: nlohmann turns a list of pairs that each begin with a string into an
  // object, and other lists into arrays, so each region is an object within an array.
  nlohmann::json machine = {
      {"smm",
       {{"descriptor_size", 48u},
        {"regions", {{{"pages", 2u}}, {{"pages", 1u}, {"type", 4u}}}},
        {"platform_data", {{"data", "01 02 03"}, {"size", 39u}}},
        {"records", {{{"guid", "576A3454-A9FB-465F-9E67-BE23826D75E2"}, {"status", "EFI_NOT_READY"}}}}}}};
  SmmSettings settings = SmmSettings::fromDescription(qx::host::DescriptionNode(machine));
  EXPECT_EQ(settings.descriptorSize, 48u);
  ASSERT_EQ(settings.regions.size(), 2u);
  EXPECT_EQ(settings.regions[0].pages, 2u);
  EXPECT_EQ(settings.regions[1].type, 4u);
  ASSERT_TRUE(settings.platformData);
  EXPECT_EQ(settings.platformData->data, (std::vector<uint8_t>{1, 2, 3}));
  // The stated size is kept apart from the data, so an answer can claim 39 bytes while holding 3.
  EXPECT_EQ(settings.platformData->size, 39u);
  ASSERT_TRUE(settings.records);
  EXPECT_EQ((*settings.records)[0].answer.status, EFI_NOT_READY);
  // Without an smm member no platform data answer is set, which differs from an answer with empty
  // data.
  EXPECT_FALSE(SmmSettings::fromDescription(qx::host::DescriptionNode(nlohmann::json::object())).platformData);

  // In turn: a descriptor size that is too small, too many pages, an unknown status name, a
  // malformed GUID and an unknown member.
  const nlohmann::json broken[] = {
      {{"smm", {{"descriptor_size", 24u}}}},
      {{"smm", {{"regions", {{{"pages", 100000u}}}}}}},
      {{"smm", {{"platform_data", {{"status", "EFI_BOGUS"}}}}}},
      {{"smm", {{"records", {{{"guid", "not-a-guid"}}}}}}},
      {{"smm", {{"handlers", 1u}}}},
  };
  for (const nlohmann::json& description : broken) {
    EXPECT_THROW(SmmSettings::fromDescription(qx::host::DescriptionNode(description)), qx::host::DescriptionError)
        << description.dump();
  }
}

}  // namespace
