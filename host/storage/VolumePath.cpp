/*
 * Splits the names given to Open into components and compares names by folding case one character
 * at a time, without any locale.
 */
#include "host/storage/VolumePath.h"

namespace qx::host {

namespace {

char16_t upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // Small Latin-1 letters lie 0x20 above their capitals, so 0xE9 folds to 0xC9; 0xF7 is the
  // division sign and stays.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

bool isForbidden(char16_t c) {
  return c < 0x20 || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
         c == u'|';
}

}  // namespace

std::optional<VolumePath> parseVolumePath(std::u16string_view name) {
  VolumePath path;
  path.absolute = !name.empty() && name.front() == u'\\';
  size_t start = 0;
  // A name ending in a backslash causes one last pass with an empty component, which is dropped.
  // "\" alone therefore yields no components: the root.
  while (start <= name.size()) {
    size_t end = name.find(u'\\', start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == u".") continue;
    if (component == u"..") return std::nullopt;
    for (char16_t c : component) {
      if (isForbidden(c)) return std::nullopt;
    }
    path.components.emplace_back(component);
  }
  return path;
}

bool sameVolumeName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace qx::host
