#include "host/machine/Machine.h"

#include <stdexcept>

#include "host/common/EfiStatusText.h"
#include "host/console/KeyScript.h"
#include "host/machine/DescriptionPrecheck.h"
#include "host/tpm/TpmDevice.h"
#include "host/variables/EfivarfsVariableStore.h"
#include "host/variables/MemoryVariableStore.h"

namespace qx::host {

namespace {

constexpr uint32_t kNonVolatile = 0x1;

}  // namespace

Machine::Machine(MachineDescription description, MachineOptions options)
    : Machine(std::make_shared<const MachineDescription>(std::move(description)), std::move(options)) {}

Machine::Machine(std::shared_ptr<const MachineDescription> description, MachineOptions options)
    : description_(std::move(description)) {
  keys_ = options.keys ? *options.keys : description_->keys;
  // A key the keyboard cannot type is refused now, not halfway into a boot.
  try {
    parseKeyScript(keys_);
  } catch (const KeyScriptError& error) {
    throw DescriptionError(options.keys ? "--keys" : "$.keys[" + std::to_string(error.index) + "]", error.what());
  }
  // Everything a power-on would read later is read now, before the store
  // is opened and seeded: a bad entry must cost the user nothing.
  precheckDescription(description_->json, description_->baseDirectory);
  if (options.nvramDirectory) {
    store_ = std::make_unique<EfivarfsVariableStore>(*options.nvramDirectory);
  } else {
    store_ = std::make_unique<MemoryVariableStore>();
  }
  for (auto [offset, value] : description_->hardware.cmos) cmos_[offset] = value;
  warnings_ = store_->warnings();
  seedStore();
  if (description_->hardware.tpmChip) {
    std::optional<std::filesystem::path> tpmState = options.tpmStateDirectory;
    if (!tpmState && options.nvramDirectory) {
      std::filesystem::path store = options.nvramDirectory->lexically_normal();
      if (store.filename().empty()) store = store.parent_path();
      tpmState = store.parent_path() / (store.filename().string() + "-tpm");
    }
    tpm_ = std::make_unique<tpm::TpmDevice>(*description_->hardware.tpmChip, tpmState);
  }
}

Machine::~Machine() = default;

void Machine::seedStore() {
  for (size_t index = 0; index < description_->variables.size(); ++index) {
    if (!(description_->variables[index].attributes & kNonVolatile)) {
      throw DescriptionError("$.variables[" + std::to_string(index) + "].attributes",
                             "an initial variable must be non-volatile (attribute bit 0x1)");
    }
  }
  // An interrupted seed is finished with what it did not write; a variable
  // it wrote, or that someone changed since, stays as it is.
  const bool completing = store_->interruptedSeed();
  if (!completing && store_->variables().size() != 0) return;
  std::vector<StoredVariable> missing;
  for (const InitialVariable& variable : description_->variables) {
    if (store_->find(variable.name, variable.guid) == nullptr) {
      missing.push_back({variable.name, variable.guid, variable.attributes, variable.data});
    }
  }
  EFI_STATUS status = store_->seed(missing);
  if (status != EFI_SUCCESS) {
    throw std::runtime_error("cannot write the initial variables: " + store_->lastFailure() + " (" +
                             statusName(status) + "); the store was left " +
                             (completing ? "as it was" : "without them"));
  }
  if (completing) {
    warnings_.push_back("the initial variables of an interrupted first run were completed (" +
                        std::to_string(missing.size()) + " written)");
  }
  seeded_ = !missing.empty();
}

}  // namespace qx::host
