/*
 * Reduces each text to a signature of its format directives, stores those of the first language by
 * string id, and throws at the first text of a later language whose signature differs.
 */
#include "tools/strgen/DirectiveCheck.h"

#include <map>

namespace qx::strgen {

std::string formatSignature(const std::u16string& text) {
  std::string signature;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    // Width digits are skipped and do not count: "%08lx" and "%lx" both give "%lx".
    size_t at = i + 1;
    if (at < text.size() && text[at] == u'%') {
      i = at;
      continue;
    }
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    std::string directive;
    if (at < text.size() && text[at] == u'l') {
      directive += 'l';
      ++at;
    }
    bool letter =
        at < text.size() && ((text[at] >= u'a' && text[at] <= u'z') || (text[at] >= u'A' && text[at] <= u'Z'));
    directive += letter ? static_cast<char>(text[at]) : '?';
    signature += "%" + directive;
    // Without a conversion letter the character at `at` is not used up, and the scan resumes on
    // it: "%5%d" gives "%?%d".
    i = letter ? at : at - 1;
  }
  return signature;
}

void checkDirectivesMatch(const StringList& list) {
  std::map<uint16_t, std::string> reference;
  // front() needs a list with at least one language block.
  for (const StringEntry& entry : list.languages.front().entries) {
    if (entry.kind == StringEntry::Kind::Text) reference[entry.firstId] = formatSignature(entry.text);
  }
  for (size_t block = 1; block < list.languages.size(); ++block) {
    for (const StringEntry& entry : list.languages[block].entries) {
      if (entry.kind != StringEntry::Kind::Text) continue;
      auto found = reference.find(entry.firstId);
      // An id that the first language lacks is compared with an empty signature, so its text
      // passes only without directives.
      std::string expected = found == reference.end() ? std::string() : found->second;
      std::string actual = formatSignature(entry.text);
      if (actual != expected) {
        throw SourceError(list.file, entry.line,
                          "[" + list.languages[block].tag + "] id " + std::to_string(entry.firstId) +
                              " uses format directives '" + actual + "' where [" + list.languages.front().tag +
                              "] uses '" + expected + "'");
      }
    }
  }
}

}  // namespace qx::strgen
