/*
 * Renders one SetVariable call for the timeline as JSON fields, as a line of text and as a 64-bit
 * digest, each computed on demand from the stored copies. The first two leave out the size and the
 * append mark for a delete. The digest covers every stored member, so it mixes in the size and the
 * delete flag as well.
 */
#include "host/variables/VariableEvent.h"

#include <cstdio>
#include <functional>

#include <uefi/RuntimeServices.h>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/Ucs2Text.h"

namespace qx::host {
namespace {

std::string hex32(uint32_t value) {
  // Room for "0x", eight hex digits and the terminator: 2 + 8 + 1 = 11.
  char text[11];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

bool appends(uint32_t attributes) { return (attributes & EFI_VARIABLE_APPEND_WRITE) != 0; }

}  // namespace

nlohmann::json VariableEvent::fields() const {
  // Created as an object, because get_ref to object_t throws for any other JSON type.
  nlohmann::json fields(nlohmann::json::value_t::object);
  auto& members = fields.get_ref<nlohmann::json::object_t&>();
  members.emplace("name", name_ ? nlohmann::json(toUtf8(*name_)) : nlohmann::json(nullptr));
  members.emplace("guid", guid_ ? nlohmann::json(guidToText(*guid_)) : nlohmann::json(nullptr));
  members.emplace("attributes", attributes_);
  members.emplace("status", statusName(status_));
  if (isDelete_) return fields;
  members.emplace("size", dataSize_);
  if (appends(attributes_)) members.emplace("append", true);
  return fields;
}

std::string VariableEvent::summary() const {
  std::string summary = name_ ? toUtf8(*name_) : std::string("(null)");
  summary += " ";
  summary += guid_ ? guidToText(*guid_) : std::string("(null)");
  if (!isDelete_) {
    summary += " attributes " + hex32(attributes_) + ", " + std::to_string(dataSize_) + " bytes";
    if (appends(attributes_)) summary += " appended";
  }
  summary += ": ";
  summary += statusName(status_);
  return summary;
}

uint64_t VariableEvent::digest() const {
  uint64_t digest = status_;
  mixDigest(digest, name_ ? std::hash<std::u16string>{}(*name_) : 0);
  // The presence flag is mixed in too, so a missing GUID and one of zero bytes give different
  // input.
  mixDigest(digest, guid_.has_value());
  if (guid_) mixDigestBytes(digest, &*guid_, sizeof(EFI_GUID));
  mixDigest(digest, attributes_);
  mixDigest(digest, dataSize_);
  mixDigest(digest, isDelete_);
  return digest;
}

}  // namespace qx::host
