#include "host/machine/BootWatch.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "host/common/EfiStatusText.h"
#include "host/core/BootEnd.h"
#include "host/machine/DescriptionNode.h"
#include "host/platform/StatusCodeEvent.h"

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

// The event as compared between cycles: its time from the cycle's start,
// its kind and its fields but those of a time, as a 64-bit digest of their
// values (no copy of the fields, no text of them). Two cycles that differ
// in any event differ in its digest but for a chance of 2^-64.
uint64_t cycleDigest(const TimelineEvent& event, uint64_t cycleStartUs) {
  uint64_t digest = std::hash<std::string>{}(event.kind);
  mixDigest(digest, event.timeUs - cycleStartUs);
  if (const EventDetail* detail = event.detail()) {
    mixDigest(digest, detail->digest());
    return digest;
  }
  const nlohmann::json& fields = event.fields();
  for (auto field = fields.begin(); field != fields.end(); ++field) {
    if (field.key().ends_with("_us")) continue;
    mixDigest(digest, std::hash<std::string>{}(field.key()));
    mixDigest(digest, std::hash<nlohmann::json>{}(field.value()));
  }
  return digest;
}

// The type and value of a status code, however it was recorded.
std::optional<std::pair<uint64_t, uint64_t>> statusCodeOf(const TimelineEvent& event) {
  if (const auto* code = event.detailAs<StatusCodeEvent>()) {
    return std::pair<uint64_t, uint64_t>(code->type(), code->value());
  }
  auto type = numberField(event.fields(), "type");
  auto value = numberField(event.fields(), "value");
  if (!type || !value) return std::nullopt;
  return std::pair(*type, *value);
}

}  // namespace

void BootWatch::checkTime(uint64_t nowUs) const {
  if (nowUs > limits_.virtualTimeUs) {
    std::string detail =
        "the boot ran past its limit of " + std::to_string(limits_.virtualTimeUs / 1000000) + " s of virtual time";
    const std::string image = runningImageNamer_ ? runningImageNamer_() : std::string();
    if (!image.empty()) detail += " in " + image + ", which had not returned";
    throw BootEnd{BootEnd::Kind::Error, EfiResetCold, detail};
  }
}

void BootWatch::observe(const TimelineEvent& event) {
  checkTime(event.timeUs);
  lastEventUs_ = event.timeUs;
  if (inputLooks_) inputLooksAtLastEvent_ = inputLooks_();
  if (event.kind == "screen") {
    const nlohmann::json& fields = event.fields();
    auto text = fields.find("text");
    if (text != fields.end() && text->is_string() &&
        text->get_ref<const std::string&>().find(kBootFailureText) != std::string::npos) {
      failureScreenShown_ = true;
    }
    return;
  }
  if (event.kind == "status-code") {
    const auto code = statusCodeOf(event);
    if (code && code->second == kBootCycleProgressCode && (code->first & kTypeMask) == kProgressCode) {
      startCycle(event.timeUs);
      return;
    }
  }
  // Cycles are compared from the second one on; what comes before the
  // first (the main sequence) is never compared.
  if (cycles_ == 0) return;
  // Times within the event (started_us ...) are of the whole power-on and
  // differ from cycle to cycle; the event's time from the cycle's start
  // stands for them.
  cycleEvents_.push_back(cycleDigest(event, cycleStartUs_));
  if (event.kind == "image-start" && !event.fields().value("driver", false) &&
      numberField(event.fields(), "status") == std::optional<uint64_t>(EFI_SUCCESS)) {
    bootedInCycle_ = true;
    std::string option = optionNamer_ ? optionNamer_() : std::string();
    std::string returned = (option.empty() ? std::string("an image") : option) + " (" +
                           event.fields().value("device_path", std::string("?")) + ")";
    if (std::find(returnedInCycle_.begin(), returnedInCycle_.end(), returned) == returnedInCycle_.end()) {
      returnedInCycle_.push_back(std::move(returned));
    }
  }
}

void BootWatch::startCycle(uint64_t nowUs) {
  // A cycle that booted nothing and showed no failure screen would repeat
  // for ever: the next one never gets further.
  if (cycles_ > 0 && !bootedInCycle_) {
    throw BootEnd{BootEnd::Kind::NoBootDevice, EfiResetCold,
                  "boot cycle " + std::to_string(cycles_) + " found nothing that booted"};
  }
  // Nothing in the machine can differ after a cycle that did exactly what
  // the one before it did: the loop has no end.
  if (cycles_ > 1 && cycleEvents_ == previousCycleEvents_) {
    std::string options;
    for (const std::string& option : returnedInCycle_) options += (options.empty() ? "" : ", ") + option;
    throw BootEnd{BootEnd::Kind::Error, EfiResetCold,
                  "a boot loop: " + options + " returned EFI_SUCCESS and boot cycle " + std::to_string(cycles_) +
                      " repeated cycle " + std::to_string(cycles_ - 1) + " without progress (docs/images.md)"};
  }
  ++cycles_;
  bootedInCycle_ = false;
  cycleStartUs_ = nowUs;
  previousCycleEvents_ = std::move(cycleEvents_);
  cycleEvents_.clear();
  returnedInCycle_.clear();
}

void BootWatch::countServiceCall(uint64_t nowUs) {
  checkTime(nowUs);
  if (++serviceCalls_ > limits_.serviceCalls) {
    throw BootEnd{BootEnd::Kind::Error, EfiResetCold,
                  "the boot made more than " + std::to_string(limits_.serviceCalls) + " firmware service calls"};
  }
  const bool lookedForInput = !inputLooks_ || inputLooks_() != inputLooksAtLastEvent_;
  if (nowUs > lastEventUs_ + kIdleKeyWaitUs && lookedForInput && !(keysLeft_ && keysLeft_())) {
    if (failureScreenShown_) {
      throw BootEnd{BootEnd::Kind::NoBootDevice, EfiResetCold,
                    "the boot-failure screen waits for a key and the key script is used up"};
    }
    throw BootEnd{BootEnd::Kind::KeyWait, EfiResetCold, "the firmware polls for a key and the key script is used up"};
  }
}

}  // namespace qx::host
