// A string source file (driver/ui/strings/*.strings, format in the README
// there): one HII string package list, one block of texts per language.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::strgen {

// A fault in a source, already worded as "file:line: message".
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::filesystem::path& file, int line, const std::string& message);
};

struct StringEntry {
  enum class Kind { Text, Skip, Absent };
  Kind kind = Kind::Text;
  uint16_t firstId = 0;
  uint16_t lastId = 0;  // == firstId for a text
  std::u16string text;
  int line = 0;
};

struct LanguageBlock {
  std::string tag;
  int line = 0;
  std::vector<StringEntry> entries;  // ascending, covering 1..idCount
};

struct StringList {
  std::filesystem::path file;
  std::string name;
  std::array<uint8_t, 16> guid{};  // in the byte order of EFI_GUID in memory
  std::string guidText;
  uint16_t idCount = 0;
  bool guidInFront = false;
  std::vector<LanguageBlock> languages;
};

// Parses and checks one source. Throws SourceError on the first fault.
StringList parseStringSource(const std::filesystem::path& file, const std::string& content);

}  // namespace qx::strgen
