/*
 * Keeps a volume's files as a tree of nodes in memory. addFile builds the tree and creates
 * directories as needed; resolve, list and read walk it through find, which uses child for each
 * step. Every entry reports the one modification time given at construction.
 */
#include "host/storage/MemoryVolumeSource.h"

#include <stdexcept>

#include "host/common/Ucs2Text.h"
#include "host/storage/VolumePath.h"

namespace qx::host {

MemoryVolumeSource::MemoryVolumeSource(EFI_TIME modified) : modified_(modified) {}

const MemoryVolumeSource::Node* MemoryVolumeSource::child(const Node& directory, std::u16string_view name) {
  // The exact spelling is looked up first, so the slower scan that ignores case runs only when it
  // is absent.
  auto exact = directory.children.find(std::u16string(name));
  if (exact != directory.children.end()) return &exact->second;
  for (const auto& [childName, node] : directory.children) {
    if (sameVolumeName(childName, name)) return &node;
  }
  return nullptr;
}

void MemoryVolumeSource::addFile(std::u16string_view path, std::vector<uint8_t> contents) {
  std::optional<VolumePath> parsed = parseVolumePath(path);
  if (!parsed || parsed->components.empty()) {
    throw std::invalid_argument("\"" + toUtf8(path) + "\" is no file path of a volume");
  }
  Node* directory = &root_;
  for (size_t i = 0; i < parsed->components.size(); ++i) {
    const std::u16string& component = parsed->components[i];
    // Only the last component names the file. For the components a, b, a missing "a" is created as
    // a directory and "b" as a file.
    const bool last = i + 1 == parsed->components.size();
    Node* existing = const_cast<Node*>(child(*directory, component));
    if (existing == nullptr) {
      Node node;
      node.name = component;
      node.directory = !last;
      existing = &directory->children.emplace(component, std::move(node)).first->second;
    }
    // True for a directory where the file should go, or a file where a directory is needed. New
    // nodes never match, and everything below a new node is new too, so a throw here leaves the
    // tree unchanged.
    if (existing->directory == last) {
      throw std::invalid_argument("\"" + toUtf8(path) + "\" runs into " + (last ? "a directory" : "a file"));
    }
    directory = existing;
  }
  // The walk ended on the file's own node. Adding the same path again, even in different case,
  // replaces the contents and keeps the first spelling.
  directory->contents = std::move(contents);
}

const MemoryVolumeSource::Node* MemoryVolumeSource::find(const std::vector<std::u16string>& path,
                                                         Path* spelling) const {
  const Node* node = &root_;
  for (const std::u16string& component : path) {
    if (!node->directory) return nullptr;
    node = child(*node, component);
    if (node == nullptr) return nullptr;
    // Collects the stored spelling for resolve; list and read pass no spelling and need only the
    // node.
    if (spelling != nullptr) spelling->push_back(node->name);
  }
  return node;
}

std::optional<std::pair<VolumeSource::Path, VolumeEntry>> MemoryVolumeSource::resolve(
    const std::vector<std::u16string>& components) const {
  Path path;
  const Node* node = find(components, &path);
  if (node == nullptr) return std::nullopt;
  // Directories never receive contents, so their size is 0.
  VolumeEntry entry{node->name, node->directory, node->contents.size(), modified_};
  return std::make_pair(std::move(path), std::move(entry));
}

std::vector<VolumeEntry> MemoryVolumeSource::list(const Path& directory) const {
  const Node* node = find(directory);
  std::vector<VolumeEntry> entries;
  if (node == nullptr || !node->directory) return entries;
  for (const auto& [name, childNode] : node->children) {
    entries.push_back(VolumeEntry{childNode.name, childNode.directory, childNode.contents.size(), modified_});
  }
  return entries;
}

std::optional<std::vector<uint8_t>> MemoryVolumeSource::read(const Path& file) const {
  const Node* node = find(file);
  if (node == nullptr || node->directory) return std::nullopt;
  return node->contents;
}

uint64_t MemoryVolumeSource::totalBytes() const {
  uint64_t total = 0;
  // Walks the tree with an explicit stack instead of recursion; the order of visits does not
  // matter for a sum.
  std::vector<const Node*> pending{&root_};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    total += node->contents.size();
    for (const auto& [name, childNode] : node->children) pending.push_back(&childNode);
  }
  return total;
}

}  // namespace qx::host
