#pragma once
// The ports of the network controllers in the device tree, built when the
// machine powers on: for each "network-port" the boot files it offers (PXE
// over IPv4 and IPv6, HTTP boot from a URI), each handed out through
// EFI_LOAD_FILE_PROTOCOL on its own handle once the controller's driver starts.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/devices/DeviceNode.h"
#include "host/storage/LoadFileDevice.h"

namespace qx::host {

struct NetworkBootFile {
  DevicePathBytes node;  // below the MAC node: IPv4(...), IPv6(...) or IPv4(...)/Uri(...)
  std::unique_ptr<LoadFileDevice> loadFile;
  EFI_HANDLE handle = nullptr;
  DevicePathBytes path;  // filled when the handle is made
};

struct NetworkPort {
  std::vector<NetworkBootFile> bootFiles;
};

class NetworkPorts {
 public:
  // Builds the boot files of a "network-port" entry: "pxe_image" (with
  // "ipv4"/"ipv6", both true by default, saying which stacks offer it) and
  // "http_image" at "http_url". Throws DescriptionError for a wrong entry.
  NetworkPort& add(const DeviceNode& port, const nlohmann::json& description,
                   const std::filesystem::path& baseDirectory);
  NetworkPort* find(const DeviceNode* port);

 private:
  std::map<const DeviceNode*, NetworkPort> ports_;
};

}  // namespace qx::host
