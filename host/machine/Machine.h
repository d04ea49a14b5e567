#pragma once
// What persists across the power-ons of one run: the description, the
// non-volatile variable store, the CMOS, the settings and the timeline. Each
// power-on builds a fresh Firmware around it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/machine/MachineDescription.h"
#include "host/machine/Timeline.h"
#include "host/variables/VariableStore.h"

namespace qx::host {

namespace tpm {
class TpmDevice;
}

struct MachineOptions {
  // Keep the non-volatile variables in this directory (efivarfs layout)
  // instead of in memory for the run.
  std::optional<std::filesystem::path> nvramDirectory;
  // Replaces the description's key script.
  std::optional<std::vector<std::string>> keys;
  // Keep the TPM's state in this directory; by default the directory beside
  // nvramDirectory named "<its name>-tpm", or in memory for the run.
  std::optional<std::filesystem::path> tpmStateDirectory{};
};

class Machine {
 public:
  // Opens the store and, only when it holds no variable at all, writes the
  // description's initial variables into it, all or none: a user's store is
  // never overwritten. A store whose first seed was interrupted gets the
  // initial variables it lacks. Throws DescriptionError for an initial
  // variable that is not non-volatile or a key of the script that is no key
  // name or any other entry a power-on would refuse (precheckDescription),
  // std::runtime_error when the store cannot be opened (or is held by
  // another run) or the initial variables cannot be written.
  explicit Machine(MachineDescription description, MachineOptions options = {});
  // The same with a description several machines share (the runs of a
  // batch), which none of them copies.
  explicit Machine(std::shared_ptr<const MachineDescription> description, MachineOptions options = {});
  ~Machine();

  const MachineDescription& description() const { return *description_; }
  const nlohmann::json& json() const { return description_->json; }
  VariableStore& store() { return *store_; }
  Timeline& timeline() { return timeline_; }
  const std::vector<MachineSetting>& settings() const { return description_->settings; }
  // The keys still to be pressed in this run: a key pressed before a reset
  // is not pressed again after it.
  const std::vector<std::string>& keyScript() const { return keys_; }
  // Drops the first `count` keys of the script (the runner, once a power-on
  // has taken them).
  void keysPressed(size_t count) { keys_.erase(keys_.begin(), keys_.begin() + std::min(count, keys_.size())); }

  // The 256 bytes behind the RTC's two index/data port pairs; they survive
  // resets like the battery-backed chip.
  std::array<uint8_t, 256>& cmos() { return cmos_; }

  // The TPM chip, when the description has one; it keeps its state across
  // the power-ons of the run (and in its state folder across runs).
  tpm::TpmDevice* tpm() { return tpm_.get(); }

  // Whether initial variables were written (the store was empty, or its
  // seed had been interrupted).
  bool seededStore() const { return seeded_; }

  // What the user should hear before the boot: the store's files that were
  // skipped or unreadable, a seed that was completed.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // What a platform service keeps in its own flash across the power-ons of
  // the run, by service name (null until the service writes it).
  nlohmann::json& serviceState(const std::string& service) { return serviceState_[service]; }

 private:
  void seedStore();

  std::shared_ptr<const MachineDescription> description_;
  std::unique_ptr<VariableStore> store_;
  std::vector<std::string> keys_;
  std::vector<std::string> warnings_;
  std::array<uint8_t, 256> cmos_{};
  Timeline timeline_;
  std::unique_ptr<tpm::TpmDevice> tpm_;
  bool seeded_ = false;
  std::map<std::string, nlohmann::json> serviceState_;
};

}  // namespace qx::host
