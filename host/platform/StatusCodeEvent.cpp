/*
 * Renders one reported status code in three forms: JSON members, a one-line text and a digest. The
 * first two look names up from the stored numbers on each call, while the digest mixes only the
 * raw values, so changing a name table leaves digests alone.
 */
#include "host/platform/StatusCodeEvent.h"

#include <cstdio>

#include "host/common/GuidText.h"
#include "host/platform/StatusCodeNames.h"

namespace qx::host {
namespace {

const char* kindWord(EFI_STATUS_CODE_TYPE type) {
  switch (type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE: return "progress";
    case EFI_ERROR_CODE: return "error";
    case EFI_DEBUG_CODE: return "debug";
    default: return "status";
  }
}

}  // namespace

nlohmann::json StatusCodeEvent::fields() const {
  nlohmann::json fields(nlohmann::json::value_t::object);
  auto& members = fields.get_ref<nlohmann::json::object_t&>();
  members.emplace("type", type_);
  members.emplace("value", value_);
  members.emplace("type_name", statusCodeTypeName(type_));
  if (auto name = statusCodeValueName(type_, value_)) members.emplace("value_name", std::move(*name));
  if (data_) members.emplace("data_type", guidToText(data_->type));
  // The size is written even without data, as 0, whereas the data type, the caller and the value
  // name are left out when absent.
  members.emplace("data_size", data_ ? data_->size : uint16_t{0});
  members.emplace("instance", instance_);
  if (callerId_) members.emplace("caller_id", guidToText(*callerId_));
  return fields;
}

std::string StatusCodeEvent::summary() const {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", value_);
  std::string summary = std::string(kindWord(type_)) + " " + code;
  if (auto name = statusCodeValueName(type_, value_)) summary += " " + *name;
  if (data_ && data_->size != 0) summary += " (" + std::to_string(data_->size) + " bytes of data)";
  return summary;
}

uint64_t StatusCodeEvent::digest() const {
  uint64_t digest = type_;
  mixDigest(digest, value_);
  mixDigest(digest, instance_);
  // Mixing in the presence flag keeps an event without a caller distinct in its input from one
  // whose caller GUID is all zeros.
  mixDigest(digest, callerId_.has_value());
  if (callerId_) mixDigestBytes(digest, &*callerId_, sizeof(EFI_GUID));
  mixDigest(digest, data_.has_value());
  if (data_) {
    mixDigestBytes(digest, &data_->type, sizeof(EFI_GUID));
    mixDigest(digest, data_->size);
  }
  return digest;
}

}  // namespace qx::host
