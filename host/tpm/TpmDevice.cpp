/*
 * Keeps one machine's TPM across power-ons. The permanent state lives in state_ and, when there is
 * a state folder, in a file there; the engine runs from powerOn() on and briefly while a new TPM
 * is made. Commands reach the engine through query(), and execute() adds a timeline entry to that.
 * While it runs, the engine hands each new permanent state to saveState(). Whether a TPM 2.0 is
 * switched off is a flag of the device with its own marker file, apart from the TPM's state.
 */
#include "host/tpm/TpmDevice.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/machine/Timeline.h"
#include "host/tpm/Tpm12Ownership.h"
#include "host/tpm/TpmCommands.h"
#include "host/tpm/TpmNames.h"

namespace qx::host::tpm {

namespace {

constexpr const char* kSwitchedOffFile = "switched-off";
constexpr uint32_t kTpm2PtPermanent = 0x200;
// The owner authorisation a TPM 2.0 made "owned" is given.
constexpr uint8_t kFactoryOwnerAuth[] = {'q', 'x', '-', 'o', 'w', 'n', 'e', 'r'};

const char* versionText(TpmVersion version) { return version == TpmVersion::Tpm12 ? "1.2" : "2.0"; }

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A file that cannot be opened gives an empty vector, which the constructor takes to mean that the
// TPM is still to be made.
std::vector<uint8_t> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TpmDevice::TpmDevice(TpmDescription description, std::optional<std::filesystem::path> stateFolder)
    : description_(std::move(description)), stateFolder_(std::move(stateFolder)) {
  if (stateFolder_) {
    std::error_code error;
    std::filesystem::create_directories(*stateFolder_, error);
    if (error)
      throw std::runtime_error("cannot make the TPM state folder " + stateFolder_->string() + ": " + error.message());
    state_ = readFile(*stateFile());
    switchedOff_ = std::filesystem::exists(*stateFolder_ / kSwitchedOffFile);
  }
  // Without a state folder this happens for each new device, and the TPM made lasts only as long
  // as the object.
  if (state_.empty()) manufacture();
}

TpmDevice::~TpmDevice() = default;

std::optional<std::filesystem::path> TpmDevice::stateFile() const {
  if (!stateFolder_) return std::nullopt;
  return *stateFolder_ / (std::string("tpm-") + versionText(version()) + ".permall");
}

void TpmDevice::saveState(const std::vector<uint8_t>& state) {
  state_ = state;
  if (auto file = stateFile()) {
    // The state goes to a second file beside the old one. The inner block closes the stream before
    // the rename, so the buffered bytes are handed over by then, and an error seen in the block
    // throws while the old file is still in place.
    const auto temporary = file->string() + ".new";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
      if (!out) throw std::runtime_error("cannot write the TPM state " + temporary);
    }
    // A power cut never leaves half a state behind.
    std::filesystem::rename(temporary, *file);
  }
}

void TpmDevice::setSwitchedOff(bool off) {
  switchedOff_ = off;
  if (!stateFolder_) return;
  // Only the marker's existence counts; the constructor does not read what is in it.
  const auto marker = *stateFolder_ / kSwitchedOffFile;
  if (off) {
    std::ofstream(marker).put('1');
  } else {
    std::error_code ignored;
    std::filesystem::remove(marker, ignored);
  }
}

void TpmDevice::startEngine() {
  // The old engine goes before the new one starts, since libtpms has a single TPM per process and
  // the old engine's destructor must not run while the new one is in use.
  engine_.reset();
  engine_ = std::make_unique<LibtpmsEngine>(version(), state_,
                                            [this](const std::vector<uint8_t>& state) { saveState(state); });
}

// An empty answer means that no engine runs or that another engine has taken libtpms over. Testing
// live() first avoids the std::logic_error that execute() throws in the second case.
std::vector<uint8_t> TpmDevice::query(std::span<const uint8_t> command) {
  if (!engine_ || !engine_->live()) return {};
  return engine_->execute(command);
}

void TpmDevice::manufacture() {
  startEngine();
  if (version() == TpmVersion::Tpm12) {
    query(tpm12Startup());
    // The order matters: presence by command must be enabled before it can be asserted, and the
    // physical commands below need it asserted.
    query(tscPhysicalPresence(kTpm12PresenceCmdEnable));
    query(tscPhysicalPresence(kTpm12PresencePresent));
    // Each flag is set either way: what a new engine starts with is libtpms's choice.
    query(tpm12PhysicalEnable());
    // A TPM that is to be owned stays active for now, because taking ownership needs that. With
    // activated false and owned true this sends false, and true follows after the ownership; with
    // both false it sends true at once.
    query(tpm12PhysicalSetDeactivated(!description_.activated && !description_.owned));
    if (description_.owned) {
      // An owner is taken on an enabled, active TPM: activation counts from
      // the next startup.
      restartEngine();
      takeTpm12Ownership([this](std::span<const uint8_t> command) { return query(command); });
      // Asserted presence does not survive the restart, while the permission to assert it by
      // command does, so only this second step is repeated.
      query(tscPhysicalPresence(kTpm12PresencePresent));
      if (!description_.activated) query(tpm12PhysicalSetDeactivated(true));
    }
    // Comes last, because a disabled TPM would not take an owner.
    if (!description_.enabled) query(tpm12PhysicalDisable());
  } else {
    query(tpm2Startup());
    if (description_.owned) query(tpm2HierarchyChangeAuth(kTpm2RhOwner, kFactoryOwnerAuth));
    setSwitchedOff(!description_.enabled);
  }
  // The state is saved while the engine still exists. The device is then left without one, so
  // query() answers nothing until powerOn().
  saveState(engine_->permanentState());
  engine_.reset();
}

// Acts as a power cycle in the middle of manufacture: the new engine starts from the state just
// saved and needs its own startup command. An engine must exist when this is called.
void TpmDevice::restartEngine() {
  saveState(engine_->permanentState());
  startEngine();
  query(version() == TpmVersion::Tpm12 ? tpm12Startup() : tpm2Startup());
}

void TpmDevice::powerOn(Timeline& timeline, std::optional<std::vector<uint8_t>> tpmOptions) {
  timeline_ = &timeline;
  // The platform's earlier phases act on the maker's TPM setting bytes: the
  // TPM 2.0 is there only while it is to be available and enabled.
  if (version() == TpmVersion::Tpm20 && tpmOptions && tpmOptions->size() == 4) {
    // Either of the first two bytes being 0 switches the TPM off. Options that are absent or not 4
    // bytes long leave the saved setting as it was.
    setSwitchedOff((*tpmOptions)[0] == 0 || (*tpmOptions)[1] == 0);
  }
  startEngine();
  // Goes through execute() and not query(), so the startup appears in the timeline.
  execute(version() == TpmVersion::Tpm12 ? tpm12Startup() : tpm2Startup(), "platform");
}

std::vector<uint8_t> TpmDevice::execute(std::span<const uint8_t> command, std::string_view origin) {
  std::vector<uint8_t> response = query(command);
  if (!timeline_) return response;
  nlohmann::json fields{{"tpm", versionText(version())},
                        {"origin", origin},
                        {"size", command.size()},
                        {"response_size", response.size()}};
  std::string summary = std::string(origin) + " ";
  if (auto header = readHeader(command)) {
    fields["ordinal"] = header->code;
    fields["name"] = commandName(version(), header->code);
    summary += fields["name"].get<std::string>();
  } else {
    summary += "a block too short for a command";
  }
  // An empty response has no header either, and so is recorded as "no answer".
  if (auto header = readHeader(response)) {
    fields["return_code"] = header->code;
    fields["return_name"] = returnCodeName(version(), header->code);
    summary += ": " + fields["return_name"].get<std::string>() + " (" + hex32(header->code) + ")";
  } else {
    summary += ": no answer";
  }
  timeline_->record("tpm-command", std::move(fields), std::move(summary));
  return response;
}

// Uses query(), so reading the flags leaves no entry in the timeline.
Tpm12PermanentFlags TpmDevice::permanentFlags() {
  if (version() != TpmVersion::Tpm12) throw std::logic_error("permanent flags are a TPM 1.2's");
  std::vector<uint8_t> response = query(tpm12GetPermanentFlags());
  // Header, respSize, then TPM_PERMANENT_FLAGS: tag and one byte per flag.
  constexpr size_t kFlags = 16;
  auto header = readHeader(response);
  // The flags start at 10 + 4 + 2 = 16 and the last one read is at 16 + 8 = 24, hence at least 25
  // bytes.
  if (!header || header->code != 0 || response.size() < kFlags + 9)
    throw std::runtime_error("the TPM gives no permanent flags");
  Tpm12PermanentFlags flags;
  flags.disabled = response[kFlags + 0] != 0;
  flags.ownership = response[kFlags + 1] != 0;
  flags.deactivated = response[kFlags + 2] != 0;
  flags.readPubek = response[kFlags + 3] != 0;
  flags.physicalPresenceLifetimeLock = response[kFlags + 6] != 0;
  flags.physicalPresenceHwEnable = response[kFlags + 7] != 0;
  flags.physicalPresenceCmdEnable = response[kFlags + 8] != 0;
  return flags;
}

Tpm2PermanentAttributes TpmDevice::permanentAttributes() {
  if (version() != TpmVersion::Tpm20) throw std::logic_error("TPM_PT_PERMANENT is a TPM 2.0's");
  std::vector<uint8_t> response = query(tpm2GetProperty(kTpm2PtPermanent));
  // Header, moreData, capability, count, then (property, value).
  auto header = readHeader(response);
  // The property lies at 10 + 1 + 4 + 4 = 19 and its value at 23, which makes 27 bytes. The length
  // is tested before readBe32() reads, and the property is compared because a TPM may answer with
  // a different one.
  if (!header || header->code != 0 || response.size() < 27 || readBe32(response, 19) != kTpm2PtPermanent) {
    throw std::runtime_error("the TPM gives no TPM_PT_PERMANENT");
  }
  uint32_t value = readBe32(response, 23);
  // Bits 0, 1, 2 and 8 in the order of the struct's members: 0x101 gives true, false, false, true.
  return {(value & 0x1) != 0, (value & 0x2) != 0, (value & 0x4) != 0, (value & 0x100) != 0};
}

}  // namespace qx::host::tpm
