#include "host/machine/BootWatch.h"

#include "host/common/EfiStatusText.h"
#include "host/core/BootEnd.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {

namespace {

constexpr uint32_t kProgressCode = 0x1;
constexpr uint32_t kTypeMask = 0xFF;

// Status codes and statuses may be recorded as numbers or as text.
std::optional<uint64_t> numberField(const nlohmann::json& fields, const char* name) {
  auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  if (auto number = nonNegativeInteger(*it)) return number;
  if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    if (auto status = parseStatus(text)) return *status;
    return parseUnsigned(text);
  }
  return std::nullopt;
}

}  // namespace

void BootWatch::checkTime(uint64_t nowUs) const {
  if (nowUs > limits_.virtualTimeUs) {
    throw BootEnd{BootEnd::Kind::Error, EfiResetCold,
                  "the boot ran past its limit of " + std::to_string(limits_.virtualTimeUs / 1000000) +
                      " s of virtual time"};
  }
}

void BootWatch::observe(const TimelineEvent& event) {
  checkTime(event.timeUs);
  lastEventUs_ = event.timeUs;
  if (event.kind == "screen") {
    auto text = event.fields.find("text");
    if (text != event.fields.end() && text->is_string() &&
        text->get_ref<const std::string&>().find(kBootFailureText) != std::string::npos) {
      failureScreenShown_ = true;
    }
    return;
  }
  if (event.kind == "image-start") {
    if (numberField(event.fields, "status") == std::optional<uint64_t>(EFI_SUCCESS)) bootedInCycle_ = true;
    return;
  }
  if (event.kind != "status-code") return;
  auto value = numberField(event.fields, "value");
  auto type = numberField(event.fields, "type");
  if (value != kBootCycleProgressCode || !type || (*type & kTypeMask) != kProgressCode) return;
  // A cycle that booted nothing and showed no failure screen would repeat
  // for ever: the next one never gets further.
  if (cycles_ > 0 && !bootedInCycle_) {
    throw BootEnd{BootEnd::Kind::NoBootDevice, EfiResetCold,
                  "boot cycle " + std::to_string(cycles_) + " found nothing that booted"};
  }
  ++cycles_;
  bootedInCycle_ = false;
}

void BootWatch::countServiceCall(uint64_t nowUs) {
  checkTime(nowUs);
  if (++serviceCalls_ > limits_.serviceCalls) {
    throw BootEnd{BootEnd::Kind::Error, EfiResetCold,
                  "the boot made more than " + std::to_string(limits_.serviceCalls) + " firmware service calls"};
  }
  if (nowUs > lastEventUs_ + kIdleKeyWaitUs && !(keysLeft_ && keysLeft_())) {
    if (failureScreenShown_) {
      throw BootEnd{BootEnd::Kind::NoBootDevice, EfiResetCold,
                    "the boot-failure screen waits for a key and the key script is used up"};
    }
    throw BootEnd{BootEnd::Kind::KeyWait, EfiResetCold,
                  "the firmware polls for a key and the key script is used up"};
  }
}

}  // namespace qx::host
