/*
 * Checks how the remote boot control part of a platform services description is parsed, both the
 * values it yields and the exact path named when a member is refused.
 */
#include "host/policy/PlatformInitServices.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qx::host {
namespace {

// The path given to the node is the prefix of every path expected in the error cases below.
PlatformServicesDescription parse(const char* text) {
  return parsePlatformServices(DescriptionNode(nlohmann::json::parse(text), "$.platform_services"));
}

TEST(PlatformInitServicesTest, RemoteHotKeysCarryTheirRequests) {
  using Request = PlatformServicesDescription::RemoteBootControl::Request;
  const PlatformServicesDescription description = parse(
      R"j({"remote_boot_control": {"console_ready": "power-on",
           "hot_keys": ["F5", {"key": "Ctrl+p", "request": "firmware-menu"}, {"key": "F6", "request": "remote-media"}]}})j");
  const auto& remote = *description.remoteBootControl;
  EXPECT_EQ(remote.consoleReady, PlatformServicesDescription::RemoteBootControl::ConsoleReady::PowerOn);
  ASSERT_TRUE(remote.hotKeys);
  ASSERT_EQ(remote.hotKeys->size(), 3u);
  // The letter itself is kept for a Ctrl combination, not the control code 0x10.
  EXPECT_EQ((*remote.hotKeys)[1].Key.UnicodeChar, u'p');
  // Requests run parallel to the hot keys, one for each index. A key written as a bare string
  // still takes a place, with Request::None, so the later ones stay aligned.
  EXPECT_EQ(remote.hotKeyRequests, (std::vector<Request>{Request::None, Request::FirmwareMenu, Request::RemoteMedia}));
}

TEST(PlatformInitServicesTest, BadRemoteMembersAreRefusedAtTheirPath) {
  const struct {
    const char* remote;
    const char* path;
  } cases[] = {
      {R"j({"console_ready": "later"})j", "$.platform_services.remote_boot_control.console_ready"},
      {R"j({"hot_keys": ["F5@10ms"]})j", "$.platform_services.remote_boot_control.hot_keys[0]"},
      {R"j({"hot_keys": ["F5", {"key": "Fnord"}]})j", "$.platform_services.remote_boot_control.hot_keys[1].key"},
      {R"j({"hot_keys": [{"key": "F5", "request": "reboot"}]})j",
       "$.platform_services.remote_boot_control.hot_keys[0].request"},
      {R"j({"hot_keys": [{"key": "F5", "when": 1}]})j", "$.platform_services.remote_boot_control.hot_keys[0]"},
  };
  // Each fragment is wrapped into a full description. The colon added to the expected path pins
  // the exact node: an error at "hot_keys[0].request" would not pass for one at "hot_keys[0]".
  for (const auto& c : cases) {
    const std::string text = std::string(R"j({"remote_boot_control": )j") + c.remote + "}";
    try {
      parse(text.c_str());
      ADD_FAILURE() << c.remote;
    } catch (const DescriptionError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(std::string(c.path) + ":", 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace qx::host
