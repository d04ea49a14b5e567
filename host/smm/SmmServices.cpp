/*
 * Provides EFI_SMM_COMMUNICATION_PROTOCOL to the firmware together with memory regions for its
 * requests. The constructor allocates the regions and describes them in a table; install()
 * publishes that table, then registers the configured handlers and last the protocol. A request
 * enters through efiCommunicate(), is checked in communicate() and goes to the handler registered
 * for the GUID in its header, which can ask inRegion() before it writes. The published table and
 * the protocol lie in storage this object owns, so it has to outlive their use.
 */
#include "host/smm/SmmServices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include <qx/PlatformSmmReady.h>
#include <qx/SmmCommunicationRegion.h>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"
#include "host/machine/Timeline.h"
#include "host/smm/PlatformSmmHandlers.h"

namespace qx::host::smm {

namespace {

constexpr size_t kHeaderSize = 24;  // handler GUID and MessageLength
constexpr uint64_t kMaxRegionPages = 256;
constexpr size_t kMaxRegions = 64;

EFI_STATUS EFIAPI efiCommunicate(const EFI_SMM_COMMUNICATION_PROTOCOL* self, VOID* buffer, UINTN* size) {
  Firmware::enter();
  return SmmServices::from(self).communicate(buffer, size);
}

EFI_STATUS readStatus(const DescriptionNode& node) {
  std::optional<EFI_STATUS> status = parseStatus(node.asString());
  if (!status) node.fail("expected a status name such as EFI_SUCCESS");
  return *status;
}

SmmSettings::Answer readAnswer(const DescriptionNode& node, std::initializer_list<std::string_view> known) {
  if (!node.isObject()) node.fail("expected an object");
  node.allowOnly(known);
  SmmSettings::Answer answer;
  if (auto status = node.find("status")) answer.status = readStatus(*status);
  if (auto data = node.find("data")) answer.data = readHexBytes(*data);
  if (auto size = node.find("size")) answer.size = size->asUnsigned(UINT32_MAX);
  return answer;
}

}  // namespace

SmmSettings SmmSettings::fromDescription(const DescriptionNode& machine) {
  SmmSettings settings;
  std::optional<DescriptionNode> smm = machine.find("smm");
  if (!smm) return settings;
  if (!smm->isObject()) smm->fail("expected an object");
  smm->allowOnly({"communication", "descriptor_size", "regions", "platform_data", "records"});
  if (auto communication = smm->find("communication")) settings.communication = communication->asBool();
  if (auto size = smm->find("descriptor_size")) {
    settings.descriptorSize = static_cast<uint32_t>(size->asUnsigned(4096));
    // Each descriptor written by the constructor needs this much room, or its fields would run
    // into the next one.
    if (settings.descriptorSize < SmmRegionDescriptorMinimumSize) size->fail("expected at least 40");
  }
  if (auto regions = smm->find("regions")) {
    // A given list replaces the default regions instead of adding to them, so an empty list yields
    // a table without entries.
    settings.regions.clear();
    for (const DescriptionNode& item : regions->items()) {
      item.allowOnly({"pages", "type"});
      Region region;
      if (auto pages = item.find("pages")) region.pages = pages->asUnsigned(kMaxRegionPages);
      if (auto type = item.find("type")) region.type = static_cast<uint32_t>(type->asUnsigned(UINT32_MAX));
      settings.regions.push_back(region);
    }
    if (settings.regions.size() > kMaxRegions) regions->fail("expected at most 64 regions");
  }
  if (auto platformData = smm->find("platform_data")) {
    settings.platformData = readAnswer(*platformData, {"status", "data", "size"});
  }
  if (auto records = smm->find("records")) {
    // Set even for an empty list: the record service is then registered and answers EFI_NOT_FOUND
    // to each GUID.
    settings.records.emplace();
    for (const DescriptionNode& item : records->items()) {
      Record record;
      record.answer = readAnswer(item, {"guid", "status", "data", "size"});
      std::optional<EFI_GUID> guid = parseGuid(item.at("guid").asString());
      if (!guid) item.at("guid").fail("expected a GUID");
      record.guid = *guid;
      settings.records->push_back(std::move(record));
    }
  }
  return settings;
}

// The pages come from std::aligned_alloc, which pairs with std::free and not with delete.
void SmmServices::PageFree::operator()(uint8_t* pages) const { std::free(pages); }

SmmServices::SmmServices(Firmware& firmware, SmmSettings settings)
    : interfaces_{{efiCommunicate}, this}, firmware_(firmware), settings_(std::move(settings)) {
  // The stride is descriptorSize, which may exceed the fields written below: with 2 regions and a
  // size of 48 the table is the header plus 96 bytes, and the unused part stays zero.
  table_.assign(SmmRegionTableHeaderSize + settings_.regions.size() * settings_.descriptorSize, 0);
  writeLe32(&table_[SmmRegionTableVersionOffset], 1);
  writeLe32(&table_[SmmRegionTableEntriesOffset], static_cast<uint32_t>(settings_.regions.size()));
  writeLe32(&table_[SmmRegionTableDescriptorSizeOffset], settings_.descriptorSize);
  for (size_t i = 0; i < settings_.regions.size(); ++i) {
    const SmmSettings::Region& region = settings_.regions[i];
    uint64_t bytes = region.pages * SmmRegionPageSize;
    uint8_t* memory = nullptr;
    // A region of 0 pages gets no memory but still an entry with address 0, which keeps regions_,
    // regionSizes_ and the table in step by index.
    if (bytes != 0) {
      memory = static_cast<uint8_t*>(std::aligned_alloc(SmmRegionPageSize, bytes));
      if (memory == nullptr) throw std::bad_alloc();
      std::memset(memory, 0, bytes);
    }
    regions_.emplace_back(memory);
    regionSizes_.push_back(bytes);
    uint8_t* descriptor = &table_[SmmRegionTableHeaderSize + i * settings_.descriptorSize];
    writeLe32(descriptor + SmmRegionTypeOffset, region.type);
    writeLe64(descriptor + SmmRegionPhysicalStartOffset, reinterpret_cast<uintptr_t>(memory));
    writeLe64(descriptor + SmmRegionVirtualStartOffset, reinterpret_cast<uintptr_t>(memory));
    writeLe64(descriptor + SmmRegionPagesOffset, region.pages);
  }
}

SmmServices::~SmmServices() = default;

void SmmServices::install() {
  // The table is published by address, so table_ must not be resized from here on.
  firmware_.installConfigurationTable(gSmmCommunicationRegionTableGuid, table_.data());
  if (settings_.platformData) {
    registerHandler(gSmmPlatformDataHandlerGuid, "platform-data", platformDataHandler(*settings_.platformData));
  }
  if (settings_.records) {
    registerHandler(gSmmRecordServiceGuid, "record-service", recordServiceHandler(*settings_.records));
  }
  if (settings_.communication) {
    // Comes after the handlers, so that the first request already finds them.
    if (EFI_ERROR(firmware_.handles().installProtocol(&handle_, gEfiSmmCommunicationProtocolGuid, protocol()))) {
      throw std::runtime_error("cannot install EFI_SMM_COMMUNICATION_PROTOCOL");
    }
    // A platform-data handler that is there from power-on says the SMM side is ready.
    if (settings_.platformData &&
        EFI_ERROR(firmware_.handles().installProtocol(&handle_, PlatformSmmReadyProtocolGuid, nullptr))) {
      throw std::runtime_error("cannot install the platform's SMM-ready marker");
    }
  }
}

void SmmServices::uninstall() {
  // handle_ is null if the protocol was not installed or is already gone, so a second call skips
  // this step.
  if (handle_ != nullptr) firmware_.handles().uninstallProtocol(handle_, gEfiSmmCommunicationProtocolGuid, protocol());
  handle_ = nullptr;
  // Left alone if another table has since been installed under this GUID.
  if (firmware_.configurationTable(gSmmCommunicationRegionTableGuid) == table_.data()) {
    firmware_.installConfigurationTable(gSmmCommunicationRegionTableGuid, nullptr);
  }
}

void SmmServices::registerHandler(const EFI_GUID& guid, std::string name, Handler handler) {
  // A second handler for the same GUID replaces the first.
  handlers_[guidToText(guid)] = RegisteredHandler{std::move(name), std::move(handler)};
}

// The returned status tells whether the message reached a handler; the handler's own status is
// written inside the request. Requests turned away for their size or GUID are put on the timeline
// as well.
EFI_STATUS SmmServices::communicate(void* buffer, UINTN* size) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A buffer whose size says it is shorter than the header is read no further
  // than that size; the rest of the header reads as zeros.
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, bytes, size != nullptr ? std::min<size_t>(*size, kHeaderSize) : kHeaderSize);
  const EFI_GUID guid = readLeGuid(header);
  const uint64_t messageLength = readLe64(header + 16);
  const std::string handlerGuid = guidToText(guid);
  nlohmann::json fields = {{"handler", handlerGuid}, {"message_length", messageLength}};
  std::string summary = "SMM request to " + handlerGuid;

  EFI_STATUS status = EFI_SUCCESS;
  auto found = handlers_.find(handlerGuid);
  // Must come before the next check, where a size of 10 minus 24 would wrap around to a huge
  // limit. With a size of 64 that check allows messages of up to 40 bytes, and without a size its
  // limit still keeps header plus message from overflowing.
  if (size != nullptr && *size < kHeaderSize) {
    status = EFI_INVALID_PARAMETER;
  } else if (messageLength > (size != nullptr ? *size : SIZE_MAX) - kHeaderSize) {
    status = EFI_BAD_BUFFER_SIZE;
  } else if (found == handlers_.end()) {
    status = EFI_NOT_FOUND;
    summary += ": no handler";
  } else {
    fields["name"] = found->second.name;
    // The span starts at the header, so the offsets used by the handlers count from there.
    nlohmann::json answer = found->second.handler(std::span<uint8_t>(bytes, kHeaderSize + messageLength), *this);
    fields["answer"] = answer;
    summary += " (" + found->second.name + "): ";
    summary += answer.value("answered", false) ? "answered " + answer.value("status", std::string("?"))
                                               : std::string("not answered");
  }
  fields["status"] = statusName(status);
  firmware_.timeline().record("smm-request", std::move(fields), std::move(summary));
  return status;
}

// The range must lie within one region; two adjoining regions do not add up.
bool SmmServices::inRegion(uint64_t address, uint64_t size) const {
  for (size_t i = 0; i < regions_.size(); ++i) {
    auto start = reinterpret_cast<uintptr_t>(regions_[i].get());
    // Compared as offsets, since address + size could overflow. For a region of 0x1000 bytes at
    // 0x10000, address 0x10F00 leaves 0x100 bytes: a size of 0x100 fits, 0x101 does not.
    if (start != 0 && address >= start && address - start <= regionSizes_[i] &&
        size <= regionSizes_[i] - (address - start)) {
      return true;
    }
  }
  return false;
}

// An index out of range throws, and a region of 0 pages gives an empty span.
std::span<uint8_t> SmmServices::region(size_t index) { return {regions_.at(index).get(), regionSizes_.at(index)}; }

SmmServices& SmmServices::from(const EFI_SMM_COMMUNICATION_PROTOCOL* protocol) {
  // Relies on the protocol being the first member of Interfaces, so that both share an address; a
  // pointer to a copy of the protocol would not lead to the owner.
  return *reinterpret_cast<const Interfaces*>(protocol)->owner;
}

SmmServices& installSmmServices(Firmware& firmware, const SmmSettings& settings) {
  SmmServices& services = firmware.keep(std::make_unique<SmmServices>(firmware, settings));
  services.install();
  return services;
}

}  // namespace qx::host::smm
