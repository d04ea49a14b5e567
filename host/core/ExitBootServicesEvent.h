#pragma once
// ExitBootServices as the timeline keeps it: "exit-boot-services"
// {device_path, memory_map: [{type, start, pages}]}, the image that called it
// and the memory map it was handed, as a kernel would go on to use it.

#include <string>
#include <vector>

#include <uefi/BootServices.h>

#include "host/machine/TimelineEvent.h"

namespace qx::host {

class ExitBootServicesEvent final : public EventDetail {
 public:
  ExitBootServicesEvent(std::string image, std::vector<EFI_MEMORY_DESCRIPTOR> memoryMap)
      : image_(std::move(image)), memoryMap_(std::move(memoryMap)) {}

  nlohmann::json fields() const override;
  // "<image path> exited boot services".
  std::string summary() const override;
  uint64_t digest() const override;

 private:
  std::string image_;
  std::vector<EFI_MEMORY_DESCRIPTOR> memoryMap_;
};

}  // namespace qx::host
