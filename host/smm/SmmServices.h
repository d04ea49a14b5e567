#pragma once
// SMM communication of a machine: EFI_SMM_COMMUNICATION_PROTOCOL, the SMM
// communication region table (include/qx/SmmCommunicationRegion.h) over
// page-aligned host memory, and the platform's SMM handlers, found by the
// GUID at the start of each communication buffer. Every Communicate call is
// recorded on the timeline as "smm-request" with the handler's answer.
//
// Description (all optional), member "smm" of the machine:
//   "communication": bool (true)   install EFI_SMM_COMMUNICATION_PROTOCOL
//   "descriptor_size": n (40)      DescriptorSize of the region table (>= 40)
//   "regions": [{"pages": n, "type": n}, ...]
//                                  the table's descriptors (default: four free
//                                  one-page regions; "type" 7 is free)
//   "platform_data": {             the platform-data handler (absent: none)
//       "status": "EFI_..." ("EFI_SUCCESS"),
//       "data": "hex bytes",       the record it answers with
//       "size": n }                the size it reports (length of data)
//   "records": [{"guid": "...", "status": "EFI_..." ("EFI_SUCCESS"),
//                "data": "hex bytes"}, ...]
//                                  the record service (absent: none)
// A handler answers only the function of its request format and only into
// data buffers that lie inside a region (EFI_ACCESS_DENIED otherwise).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <uefi/Protocol/SmmCommunication.h>

namespace qx::host {

class Firmware;
class DescriptionNode;

namespace smm {

struct SmmSettings {
  struct Region {
    uint64_t pages = 1;
    uint32_t type = 7;
  };
  struct Answer {
    EFI_STATUS status = EFI_SUCCESS;
    std::vector<uint8_t> data;
    std::optional<uint64_t> size;  // reported size; data.size() when absent
  };
  struct Record {
    EFI_GUID guid{};
    Answer answer;
  };

  bool communication = true;
  uint32_t descriptorSize = 40;
  std::vector<Region> regions{{1, 7}, {1, 7}, {1, 7}, {1, 7}};
  std::optional<Answer> platformData;
  std::optional<std::vector<Record>> records;

  // Reads the "smm" member of a description (absent: the defaults). Throws
  // DescriptionError for a member of the wrong type or shape.
  static SmmSettings fromDescription(const DescriptionNode& machine);
};

class SmmServices {
 public:
  // What a handler is given: the whole communication buffer (header
  // included) and the services, to check that a data buffer lies inside a
  // region. It returns what it did, for the timeline.
  using Handler = std::function<nlohmann::json(std::span<uint8_t> buffer, SmmServices& smm)>;

  SmmServices(Firmware& firmware, SmmSettings settings);
  ~SmmServices();
  SmmServices(const SmmServices&) = delete;
  SmmServices& operator=(const SmmServices&) = delete;

  // Publishes the region table and, when the settings ask for it, the
  // protocol; registers the handlers of the settings.
  void install();
  // Takes the protocol and the table away again (for a power-on that swaps
  // its SMM services, as tests do).
  void uninstall();

  void registerHandler(const EFI_GUID& guid, std::string name, Handler handler);

  // Communicate: EFI_INVALID_PARAMETER for a NULL buffer or a size below the
  // header, EFI_BAD_BUFFER_SIZE when the message does not fit the size,
  // EFI_NOT_FOUND when no handler has the GUID, else EFI_SUCCESS.
  EFI_STATUS communicate(void* buffer, UINTN* size);

  // True when [address, address + size) lies inside one region.
  bool inRegion(uint64_t address, uint64_t size) const;

  EFI_SMM_COMMUNICATION_PROTOCOL* protocol() { return &interfaces_.protocol; }
  // The table as published (header and descriptors).
  std::span<uint8_t> regionTable() { return table_; }
  // The memory of descriptor `index`.
  std::span<uint8_t> region(size_t index);

  static SmmServices& from(const EFI_SMM_COMMUNICATION_PROTOCOL* protocol);

 private:
  struct Interfaces {
    EFI_SMM_COMMUNICATION_PROTOCOL protocol;
    SmmServices* owner;
  };
  struct RegisteredHandler {
    std::string name;
    Handler handler;
  };
  struct PageFree {
    void operator()(uint8_t* pages) const;
  };

  Interfaces interfaces_;
  Firmware& firmware_;
  SmmSettings settings_;
  std::vector<uint8_t> table_;
  std::vector<std::unique_ptr<uint8_t[], PageFree>> regions_;
  std::vector<uint64_t> regionSizes_;
  std::map<std::string, RegisteredHandler> handlers_;  // by GUID text
  EFI_HANDLE handle_ = nullptr;
};

// Installs the SMM services of the settings for this power-on.
SmmServices& installSmmServices(Firmware& firmware, const SmmSettings& settings);

}  // namespace smm
}  // namespace qx::host
