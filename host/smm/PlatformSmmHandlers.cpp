/*
 * Builds the two handlers that answer SMM requests out of the machine description. Each checks the
 * message length and function number, reads the caller's data address and capacity, and lets
 * deliver() decide on the status and the copy. The size and status are then written back into the
 * request itself, while the returned JSON tells SmmServices::communicate() what to show on the
 * timeline.
 */
#include "host/smm/PlatformSmmHandlers.h"

#include <algorithm>
#include <cstring>

#include <qx/SmmCommunicationRegion.h>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"

namespace qx::host::smm {

namespace {

// What goes back into the request; size can be set along with an error, so that the caller learns
// how much room it needs.
struct Delivery {
  EFI_STATUS status;
  uint64_t size;
};

// The common answer rule of both handlers.
Delivery deliver(const SmmSettings::Answer& answer, uint64_t address, uint64_t capacity, SmmServices& smm) {
  // The size can be set apart from the data: with 16 bytes of data and a size of 32, a capacity of
  // 16 is too small, while 32 gets the 16 bytes and a reported size of 32.
  uint64_t size = answer.size.value_or(answer.data.size());
  if (EFI_ERROR(answer.status)) return {answer.status, size};
  if (address == 0 || capacity < answer.data.size() || capacity < size) return {EFI_BUFFER_TOO_SMALL, size};
  // The address comes from the request, so it is checked against the regions before memcpy writes
  // there.
  if (!smm.inRegion(address, answer.data.size())) return {EFI_ACCESS_DENIED, 0};
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), answer.data.data(), answer.data.size());
  return {answer.status, size};
}

}  // namespace

SmmServices::Handler platformDataHandler(SmmSettings::Answer answer) {
  // Captured by value, because the handler outlives this call.
  return [answer](std::span<uint8_t> buffer, SmmServices& smm) -> nlohmann::json {
    if (buffer.size() < SmmPlatformRequestSize) return {{"answered", false}, {"reason", "message too short"}};
    uint8_t function = buffer[SmmPlatformRequestFunctionOffset];
    if (function != SmmPlatformRequestFunction) return {{"answered", false}, {"function", function}};
    uint64_t address = readLe64(&buffer[SmmPlatformRequestDataOffset]);
    uint32_t capacity = readLe32(&buffer[SmmPlatformRequestDataSizeOffset]);
    Delivery delivery = deliver(answer, address, capacity, smm);
    // The field held the capacity on the way in and has 32 bits, so a larger size is capped.
    writeLe32(&buffer[SmmPlatformRequestDataSizeOffset],
              static_cast<uint32_t>(std::min<uint64_t>(delivery.size, UINT32_MAX)));
    writeLe64(&buffer[SmmPlatformRequestStatusOffset], delivery.status);
    return {
        {"answered", true}, {"function", function}, {"status", statusName(delivery.status)}, {"size", delivery.size}};
  };
}

SmmServices::Handler recordServiceHandler(std::vector<SmmSettings::Record> records) {
  return [records](std::span<uint8_t> buffer, SmmServices& smm) -> nlohmann::json {
    if (buffer.size() < SmmRecordRequestSize) return {{"answered", false}, {"reason", "message too short"}};
    uint32_t function = readLe32(&buffer[SmmRecordRequestFunctionOffset]);
    if (function != SmmRecordRequestFunction) return {{"answered", false}, {"function", function}};
    EFI_GUID guid = readLeGuid(&buffer[SmmRecordRequestRecordGuidOffset]);
    // With duplicate GUIDs the first record in the description answers.
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const SmmSettings::Record& record) { return record.guid == guid; });
    Delivery delivery{EFI_NOT_FOUND, 0};
    if (found != records.end()) {
      delivery = deliver(found->answer, readLe64(&buffer[SmmRecordRequestDataOffset]),
                         readLe64(&buffer[SmmRecordRequestDataSizeOffset]), smm);
    }
    writeLe64(&buffer[SmmRecordRequestDataSizeOffset], delivery.size);
    writeLe64(&buffer[SmmRecordRequestStatusOffset], delivery.status);
    return {{"answered", true},
            {"function", function},
            {"record", guidToText(guid)},
            {"status", statusName(delivery.status)},
            {"size", delivery.size}};
  };
}

}  // namespace qx::host::smm
