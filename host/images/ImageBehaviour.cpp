/*
 * Turns a JSON behaviour section into an ImageBehaviour, or into the reason it is refused. Both
 * entry points end in the same member-by-member check, one starting from raw bytes and the other
 * from a JSON value. The result carries a behaviour only when every member passed, so a half-read
 * one never reaches the caller.
 */
#include "host/images/ImageBehaviour.h"

#include <nlohmann/json.hpp>

#include "host/common/EfiStatusText.h"
#include "host/common/Ucs2Text.h"

namespace qx::host {

namespace {

// Leaves behaviour unset, which is what callers test; the error text alone does not mark a
// failure.
ImageBehaviourParse refuse(std::string error) {
  ImageBehaviourParse result;
  result.error = std::move(error);
  return result;
}

bool isText(const nlohmann::json& value) {
  return value.is_string() && fromUtf8(value.get_ref<const std::string&>());
}

// A whole number that is not negative, however it is stored: text read back
// holds it unsigned, a document built in code may hold it signed.
std::optional<uint64_t> wholeNumber(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // Signed values are tested for their sign before the cast, as -1 would otherwise become 2^64 -
  // 1. A float such as 1500.0 matches neither test and is refused.
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace

ImageBehaviourParse parseImageBehaviour(std::span<const uint8_t> text) {
  // The final false turns parse exceptions off: bad JSON comes back as a discarded value, tested
  // on the next line.
  const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return refuse("the behaviour section is not a JSON object");
  return imageBehaviourFromJson(json);
}

ImageBehaviourParse imageBehaviourFromJson(const nlohmann::json& json) {
  if (!json.is_object()) return refuse("the behaviour section is not a JSON object");
  ImageBehaviour behaviour;
  // The library keeps object members sorted by key, so with several bad members the first in that
  // order is reported: a wrong "action" before a wrong "status".
  for (const auto& [key, value] : json.items()) {
    if (key == "print") {
      if (isText(value)) {
        behaviour.print.push_back(value.get<std::string>());
      } else if (value.is_array()) {
        for (const auto& line : value) {
          if (!isText(line)) return refuse("\"print\" lines must be text");
          behaviour.print.push_back(line.get<std::string>());
        }
      } else {
        return refuse("\"print\" must be text or a list of lines");
      }
    } else if (key == "stall_us") {
      const std::optional<uint64_t> stallUs = wholeNumber(value);
      if (!stallUs) return refuse("\"stall_us\" must be a non-negative whole number");
      behaviour.stallUs = *stallUs;
    } else if (key == "action") {
      // A value that is not a string becomes "", which matches no action and so falls through to
      // the refusal.
      const std::string action = value.is_string() ? value.get<std::string>() : "";
      if (action == "return") {
        behaviour.action = ImageBehaviour::Action::Return;
      } else if (action == "os-loader") {
        behaviour.action = ImageBehaviour::Action::OsLoader;
      } else if (action == "reset") {
        behaviour.action = ImageBehaviour::Action::Reset;
      } else if (action == "hang") {
        behaviour.action = ImageBehaviour::Action::Hang;
      } else {
        return refuse("\"action\" must be \"return\", \"os-loader\", \"reset\" or \"hang\"");
      }
    } else if (key == "status") {
      std::optional<EFI_STATUS> status;
      if (value.is_string()) {
        status = parseStatus(value.get_ref<const std::string&>());
      } else {
        // Numbers are taken as they are, without asking whether they name a known status.
        status = wholeNumber(value);
      }
      if (!status) return refuse("\"status\" must be a status name or number");
      behaviour.status = *status;
    } else if (key == "exit_data") {
      if (!isText(value)) return refuse("\"exit_data\" must be text");
      behaviour.exitData = value.get<std::string>();
    } else if (key == "signed") {
      if (!value.is_boolean()) return refuse("\"signed\" must be true or false");
      behaviour.signedForSecureBoot = value.get<bool>();
    } else {
      return refuse("unknown behaviour member \"" + key + "\"");
    }
  }
  ImageBehaviourParse result;
  result.behaviour = std::move(behaviour);
  return result;
}

}  // namespace qx::host
