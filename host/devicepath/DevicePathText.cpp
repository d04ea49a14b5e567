#include "host/devicepath/DevicePathText.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "host/devicepath/DevicePath.h"
#include "host/devicepath/NodeText.h"

namespace qx::host {

using namespace devicepath;

namespace {

constexpr std::string_view kEmptyInstanceText = "End";

struct GenericForm {
  uint8_t type;
  std::string_view name;
};

// Generic forms of node types the UEFI specification knows; others use Path().
constexpr GenericForm kGenericForms[] = {
    {HARDWARE_DEVICE_PATH, "HardwarePath"}, {ACPI_DEVICE_PATH, "AcpiPath"}, {MESSAGING_DEVICE_PATH, "Msg"},
    {MEDIA_DEVICE_PATH, "MediaPath"},       {BBS_DEVICE_PATH, "BbsPath"},
};

std::string genericText(const NodeReader& node) {
  std::string data = hexDigits(node.rest(4));
  std::string tail = data.empty() ? ")" : "," + data + ")";
  for (const auto& form : kGenericForms) {
    if (form.type == node.type()) return std::string(form.name) + "(" + decimal(node.subType()) + tail;
  }
  return "Path(" + decimal(node.type()) + "," + decimal(node.subType()) + tail;
}

std::optional<std::string> namedText(const NodeReader& node) {
  switch (node.type()) {
    case HARDWARE_DEVICE_PATH: return formatHardwareNode(node);
    case ACPI_DEVICE_PATH: return formatAcpiNode(node);
    case MESSAGING_DEVICE_PATH:
      if (auto text = formatMessagingNode(node)) return text;
      return formatNetworkNode(node);
    case MEDIA_DEVICE_PATH: return formatMediaNode(node);
    case BBS_DEVICE_PATH: return formatBbsNode(node);
    default: return std::nullopt;
  }
}

const NodeParser* findParser(std::string_view name) {
  for (auto family : {hardwareNodeParsers(), acpiNodeParsers(), messagingNodeParsers(), networkNodeParsers(),
                      mediaNodeParsers(), bbsNodeParsers()}) {
    for (const auto& parser : family) {
      if (equalsIgnoringCase(parser.name, name)) return &parser;
    }
  }
  return nullptr;
}

void parseGeneric(uint8_t type, const NodeArgs& args, NodeWriter& out, size_t first) {
  args.expectAtMost(first + 2);
  out.setKind(type, static_cast<uint8_t>(args.number(first, 0xFF)));
  out.bytes(args.hexBytes(first + 1));
}

// The generic forms, which read back any node but an end node: those are
// written as "," and by the end of the text.
bool parseGenericNode(std::string_view name, const NodeArgs& args, NodeWriter& out) {
  if (name == "Path") {
    parseGeneric(static_cast<uint8_t>(args.number(0, 0xFF)), args, out, 1);
    if (out.type() == END_DEVICE_PATH_TYPE &&
        (out.subType() == END_ENTIRE_DEVICE_PATH_SUBTYPE || out.subType() == END_INSTANCE_DEVICE_PATH_SUBTYPE)) {
      throw std::invalid_argument("Path(): end nodes are written as ',' and by the end of the text");
    }
    return true;
  }
  for (const auto& form : kGenericForms) {
    if (name == form.name) {
      parseGeneric(form.type, args, out, 0);
      return true;
    }
  }
  return false;
}

bool isNodeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::vector<uint8_t> parseNode(std::string_view text) {
  size_t open = text.find('(');
  std::string_view name = open == std::string_view::npos ? std::string_view() : text.substr(0, open);
  if (!isNodeName(name)) {
    // UEFI reads text that is not a node as a file path.
    if (text.empty()) throw std::invalid_argument("empty device path node");
    NodeWriter out(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP);
    out.ucs2(text, true);
    return makeDevicePathNode(out.type(), out.subType(), out.data());
  }
  if (text.back() != ')') throw std::invalid_argument("device path node \"" + std::string(text) + "\" lacks its ')'");
  NodeArgs args(name, text.substr(open + 1, text.size() - open - 2));
  const NodeParser* parser = findParser(name);
  NodeWriter out(parser ? parser->type : 0, parser ? parser->subType : 0);
  if (parser) {
    parser->parse(args, out);
  } else if (!parseGenericNode(name, args, out)) {
    throw std::invalid_argument("unknown device path node \"" + std::string(name) + "\"");
  }
  try {
    return makeDevicePathNode(out.type(), out.subType(), out.data());
  } catch (const std::length_error& error) {
    throw std::invalid_argument(std::string(name) + "(): " + error.what());
  }
}

// A named form is used only when it reads back as the same bytes and stands
// alone in a path (no separator or stray parenthesis leaks out of it).
bool readsBackAs(const std::string& text, std::span<const uint8_t> node) {
  for (char separator : {'/', ','}) {
    auto parts = devicepath::splitTopLevel(text, separator);
    if (!parts || parts->size() != 1) return false;
  }
  try {
    auto bytes = parseNode(text);
    return std::equal(bytes.begin(), bytes.end(), node.begin(), node.end());
  } catch (const std::exception&) {
    return false;
  }
}

std::string nodeText(const DevicePathNode& node) {
  NodeReader reader(node.bytes);
  try {
    if (auto text = namedText(reader); text && readsBackAs(*text, node.bytes)) return *text;
  } catch (const std::out_of_range&) {
    // Too short or odd for its named form: shown generically below.
  }
  return genericText(reader);
}

std::string writeDevicePathText(std::span<const uint8_t> path) {
  std::string text;
  bool instanceEmpty = true;
  auto separate = [&](char separator) {
    if (!text.empty() && text.back() != ',') text += separator;
  };
  DevicePathCursor cursor(path);
  DevicePathNode node;
  for (;;) {
    switch (cursor.next(node)) {
      case DevicePathCursor::Step::Node:
        if (node.isEndOfInstance()) {
          if (instanceEmpty) text += kEmptyInstanceText;
          text += ',';
          instanceEmpty = true;
        } else {
          separate('/');
          text += nodeText(node);
          instanceEmpty = false;
        }
        break;
      case DevicePathCursor::Step::End:
        if (instanceEmpty) text += kEmptyInstanceText;
        return text;
      case DevicePathCursor::Step::Malformed: separate('/'); return text + std::string(kMalformedDevicePathText);
    }
  }
}

// Texts of whole paths by their bytes. A boot writes the same few paths
// again and again (a controller on every connect, a device on every driver
// start); anything else (a fuzzer's inputs) only churns the cache, which
// forgets everything once it holds too many. One per thread, so it needs no lock.
const std::string& cachedDevicePathText(std::span<const uint8_t> path) {
  constexpr size_t kCacheLimit = 4096;
  thread_local std::unordered_map<std::string, std::string> texts;
  std::string key(reinterpret_cast<const char*>(path.data()), path.size());
  if (auto found = texts.find(key); found != texts.end()) return found->second;
  if (texts.size() >= kCacheLimit) texts.clear();
  return texts.emplace(std::move(key), writeDevicePathText(path)).first->second;
}

}  // namespace

std::string devicePathToText(std::span<const uint8_t> path) {
  // A malformed path's text may depend on the bytes past the part read, so only whole paths are kept.
  const std::optional<size_t> size = devicePathSize(path);
  if (!size) return writeDevicePathText(path);
  return cachedDevicePathText(path.first(*size));
}

std::string devicePathToText(const EFI_DEVICE_PATH_PROTOCOL* path, size_t maxSize) {
  if (path == nullptr) return "<null device path>";
  return devicePathToText(std::span(reinterpret_cast<const uint8_t*>(path), maxSize));
}

std::vector<uint8_t> devicePathFromText(std::string_view text) {
  std::vector<uint8_t> path;
  // Enough for most paths: a node's bytes are rarely more than its text.
  path.reserve(text.size() + 4);
  auto instances = devicepath::splitTopLevel(text, ',');
  if (!instances) throw std::invalid_argument("unbalanced parentheses or quotes in \"" + std::string(text) + "\"");
  for (size_t i = 0; i < instances->size(); ++i) {
    std::string_view instance = (*instances)[i];
    if (i > 0) path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0});
    if (instance == kEmptyInstanceText || (instance.empty() && instances->size() == 1)) continue;
    auto nodes = devicepath::splitTopLevel(instance, '/');
    if (!nodes) throw std::invalid_argument("unbalanced parentheses or quotes in \"" + std::string(instance) + "\"");
    for (std::string_view nodeText : *nodes) {
      auto node = parseNode(nodeText);
      path.insert(path.end(), node.begin(), node.end());
    }
  }
  auto end = endOfDevicePath();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

std::vector<uint8_t> devicePathNodesFromText(std::string_view text) {
  std::vector<uint8_t> path = devicePathFromText(text);
  path.resize(path.size() - 4);  // its end node
  return path;
}

}  // namespace qx::host
