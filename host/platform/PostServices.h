#pragma once
// The maker's services the POST screen asks (include/qx/PostServices.h): the
// production-firmware query, the configuration-complete query and the POST
// message string, whose texts this service registers as its own HII package
// list (string id 1 the language's name, id 2 the message) when it is
// installed. Each query is recorded on the timeline as "post-query"
// {service, answer}.
//
// Description (optional member "post" of the machine; a member left out
// leaves its service out, as on a platform without it):
//   "production": bool              the production-firmware query's answer
//   "configuration_complete": bool  the configuration-complete query's answer
//   "message": {"en-US": "text", "de-DE": "text", ...}
//                                   the POST message in each language (en-US
//                                   required), or one text for en-US alone

#include <map>
#include <optional>
#include <string>

#include <qx/PostServices.h>

namespace qx::host {

class DescriptionNode;
class Firmware;

inline constexpr EFI_GUID kPostMessagePackageListGuid = {
    0x6A1D2B7E, 0x4C3F, 0x4E59, {0x9B, 0x21, 0x5E, 0x7A, 0x30, 0xC4, 0x8D, 0x12}};
inline constexpr uint16_t kPostMessageStringId = 2;

struct PostSettings {
  std::optional<bool> production;
  std::optional<bool> configurationComplete;
  std::map<std::string, std::u16string> message;  // by language tag; empty: no message service

  // Reads the "post" member (absent: no service). Throws DescriptionError
  // for a member of the wrong type or shape.
  static PostSettings fromDescription(const DescriptionNode& machine);
};

class PostServices {
 public:
  PostServices(Firmware& firmware, PostSettings settings);
  PostServices(const PostServices&) = delete;
  PostServices& operator=(const PostServices&) = delete;

  // Installs the services the settings ask for, each on a handle of its own;
  // the message's package list goes to the HII database first.
  void install();

  // The services of the running power-on (their members take no interface
  // pointer). Throws std::logic_error when none were installed.
  static PostServices& current();

  const PostSettings& settings() const { return settings_; }
  // Records a query's answer on the timeline and returns it.
  BOOLEAN answer(const char* service, bool value);
  EFI_STATUS postMessageString(UINTN which, EFI_HII_HANDLE* handle, UINT16* stringId);

 private:
  Firmware& firmware_;
  PostSettings settings_;
  EFI_HII_HANDLE messageHandle_ = nullptr;
  QX_PRODUCTION_FIRMWARE_QUERY_PROTOCOL production_;
  QX_CONFIGURATION_COMPLETE_QUERY_PROTOCOL configuration_;
  QX_POST_MESSAGE_STRING_PROTOCOL message_;
};

// Installs the services of the machine description for this power-on (after
// the HII database).
void installPostServices(Firmware& firmware, const DescriptionNode& machine);

}  // namespace qx::host
