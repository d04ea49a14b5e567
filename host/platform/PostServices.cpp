/*
 * Answers the POST screen's queries from the "post" member of the machine description.
 * PostSettings reads and checks that member; installPostServices keeps a PostServices object only
 * if at least one service is asked for, and install then publishes a protocol for each. The
 * protocol functions take no object pointer, so they reach the object through
 * PostServices::current. For the message, the texts go into the HII database at installation, and
 * a query returns only the package list handle and a string id.
 */
#include "host/platform/PostServices.h"

#include <stdexcept>
#include <vector>

#include <uefi/Protocol/HiiDatabase.h>

#include "host/common/GuidText.h"
#include "host/common/Ucs2Text.h"
#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/hii/HiiPackageBuilder.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"
#include "host/machine/Timeline.h"

namespace qx::host {
namespace {

// The language names of the string packages (string id 1).
std::u16string languageName(const std::string& tag) {
  static const std::map<std::string, std::u16string> kNames{
      {"en-US", u"English"},    {"da-DA", u"Dansk"},    {"de-DE", u"Deutsch"},   {"es-ES", u"Español"},
      {"fi-FI", u"Suomi"},      {"fr-FR", u"Français"}, {"it-IT", u"Italiano"},  {"ja-JA", u"にほんご"},
      {"nl-BE", u"Nederlands"}, {"no-NO", u"Norsk"},    {"pt-PT", u"Português"}, {"sv-SV", u"Svenska"},
      {"zh-CN", u"简体中文"},   {"zh-TW", u"繁体中文"}, {"ru-RU", u"Русский"}};
  auto found = kNames.find(tag);
  // A language outside the table is named by its own tag: "pl-PL" gets the name "pl-PL".
  return found != kNames.end() ? found->second : fromUtf8(tag).value_or(u"");
}

BOOLEAN EFIAPI efiIsProductionFirmware() {
  Firmware::enter();
  PostServices& services = PostServices::current();
  // The protocol is installed only when the setting has a value, so the false is just a fallback
  // for a call made without one.
  return services.answer("production-firmware", services.settings().production.value_or(false));
}

BOOLEAN EFIAPI efiIsConfigurationComplete() {
  Firmware::enter();
  PostServices& services = PostServices::current();
  return services.answer("configuration-complete", services.settings().configurationComplete.value_or(false));
}

EFI_STATUS EFIAPI efiGetPostMessageString(UINTN which, EFI_HII_HANDLE* handle, UINT16* stringId) {
  Firmware::enter();
  return PostServices::current().postMessageString(which, handle, stringId);
}

}  // namespace

PostSettings PostSettings::fromDescription(const DescriptionNode& machine) {
  PostSettings settings;
  std::optional<DescriptionNode> post = machine.find("post");
  // Without the member the settings stay empty, and installPostServices then installs nothing.
  if (!post) return settings;
  if (!post->isObject()) post->fail("expected an object");
  // A member with another name is refused, so a misspelt one is not silently ignored.
  post->allowOnly({"production", "configuration_complete", "message"});
  if (auto production = post->find("production")) settings.production = production->asBool();
  if (auto complete = post->find("configuration_complete")) settings.configurationComplete = complete->asBool();
  if (auto message = post->find("message")) {
    if (message->isString()) {
      settings.message["en-US"] = readUcs2(*message);
    } else {
      if (!message->isObject()) message->fail("expected a text or an object of texts by language");
      for (auto& [tag, text] : message->members()) {
        // The empty tag needs its own test, because find_first_not_of finds no bad character in
        // it.
        if (tag.empty() || tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") !=
                               std::string::npos) {
          text.fail("a language tag is made of letters, digits and '-'");
        }
        settings.message[tag] = readUcs2(text);
      }
      // install() reads this text with at(), which would throw without it. Tags are compared
      // exactly, so an object with only "en-us" is refused.
      if (!settings.message.count("en-US")) message->fail("the message needs an en-US text");
    }
  }
  return settings;
}

PostServices::PostServices(Firmware& firmware, PostSettings settings)
    : firmware_(firmware),
      settings_(std::move(settings)),
      production_{efiIsProductionFirmware},
      configuration_{efiIsConfigurationComplete},
      message_{efiGetPostMessageString} {}

// Throws at the first service that cannot be installed; those before it stay installed.
void PostServices::install() {
  auto put = [&](const EFI_GUID& guid, void* interface) {
    // A fresh null handle for each call is what gives every service a handle of its own.
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(firmware_.handles().installProtocol(&handle, guid, interface))) {
      throw std::runtime_error("cannot install the POST service " + guidToText(guid));
    }
  };
  if (settings_.production) put(gProductionFirmwareQueryGuid, &production_);
  if (settings_.configurationComplete) put(gConfigurationCompleteQueryGuid, &configuration_);
  if (settings_.message.empty()) return;

  // en-US first, as the lists of this platform keep it.
  std::vector<std::vector<uint8_t>> packages;
  auto addLanguage = [&](const std::string& tag, const std::u16string& text) {
    // The order of the two strings sets their ids: the language name becomes 1 and the message 2,
    // which is the id kPostMessageStringId returns for every language.
    packages.push_back(hii::StringPackageBuilder(tag).ucs2(languageName(tag)).ucs2(text).end().build());
  };
  addLanguage("en-US", settings_.message.at("en-US"));
  for (const auto& [tag, text] : settings_.message) {
    if (tag != "en-US") addLanguage(tag, text);
  }
  std::vector<uint8_t> list = hii::packageList(kPostMessagePackageListGuid, packages);
  // The HII database must be installed by now if there is a message; the first handle that carries
  // it is used.
  const std::vector<EFI_HANDLE> hii = firmware_.handles().handlesWith(gEfiHiiDatabaseProtocolGuid);
  auto* database =
      hii.empty()
          ? nullptr
          : static_cast<EFI_HII_DATABASE_PROTOCOL*>(firmware_.handles().find(hii.front(), gEfiHiiDatabaseProtocolGuid));
  if (database == nullptr ||
      EFI_ERROR(database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr,
                                         &messageHandle_))) {
    throw std::runtime_error("cannot register the POST message strings");
  }
  // Installed only after NewPackageList has filled messageHandle_, so no caller can find the
  // protocol and receive a null handle.
  put(gPostMessageStringProtocolGuid, &message_);
}

PostServices& PostServices::current() {
  PostServices* services = Firmware::current().kept<PostServices>();
  // Reached from the protocol functions above, which are published only by a kept object, so a
  // null here means a call from outside the power-on that installed them.
  if (services == nullptr) throw std::logic_error("no POST services in this power-on");
  return *services;
}

BOOLEAN PostServices::answer(const char* service, bool value) {
  firmware_.timeline().record("post-query", {{"service", service}, {"answer", value}},
                              std::string(service) + ": " + (value ? "TRUE" : "FALSE"));
  return value ? TRUE : FALSE;
}

// The footer is the only message offered; for any other the outputs are left untouched. The handle
// and id are the same for every language, since each language's package holds the message under
// the same id.
EFI_STATUS PostServices::postMessageString(UINTN which, EFI_HII_HANDLE* handle, UINT16* stringId) {
  if (handle == nullptr || stringId == nullptr) return EFI_INVALID_PARAMETER;
  if (which != PostMessageFooter) return EFI_NOT_FOUND;
  *handle = messageHandle_;
  *stringId = kPostMessageStringId;
  return EFI_SUCCESS;
}

void installPostServices(Firmware& firmware, const DescriptionNode& machine) {
  PostSettings settings = PostSettings::fromDescription(machine);
  // Tests whether the settings are present, not what they say: "production": false still installs
  // the query, which then answers FALSE.
  if (!settings.production && !settings.configurationComplete && settings.message.empty()) return;
  firmware.keep(std::make_unique<PostServices>(firmware, std::move(settings))).install();
}

}  // namespace qx::host
