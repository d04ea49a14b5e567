/*
 * Turns the text of a string source into a StringList in one pass over its lines, stopping with a
 * SourceError at the first fault. Until a language block opens, lines are read as header
 * directives; after that they are id entries for the latest block. The header must be complete
 * before the first block, because entries are checked against the declared id count. A running
 * counter of the next expected id is reset per block, and leftover ids are reported when the next
 * block opens or the input ends.
 */
#include "tools/strgen/StringSource.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <set>
#include <sstream>

#include "tools/strgen/DirectiveCheck.h"

namespace qx::strgen {

SourceError::SourceError(const std::filesystem::path& file, int line, const std::string& message)
    : std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + message) {}

namespace {

// Holds the state of one parse. run() moves the finished list out, so an instance serves for a
// single call.
class Parser {
 public:
  Parser(const std::filesystem::path& file, const std::string& content) : file_(file), content_(content) {
    list_.file = file;
  }

  StringList run() {
    std::istringstream input(content_);
    std::string raw;
    while (std::getline(input, raw)) {
      ++line_;
      // trim() strips only spaces and tabs, so with CRLF input a leftover '\r' would hide the
      // closing ']' or quote.
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      // This view points into raw, which the next getline overwrites; whatever is kept must be
      // copied into a string.
      std::string_view text = trim(raw);
      if (text.empty() || text.front() == '#') continue;
      if (text.front() == '[') {
        openBlock(text);
      } else if (list_.languages.empty()) {
        headerDirective(text);
      } else {
        entry(text);
      }
    }
    closeBlock();
    if (list_.languages.empty()) {
      // An input without any block may also lack directives; those are named first, and "no
      // language block" comes up only when the header is complete.
      requireHeader();
      fail("no language block");
    }
    checkDirectivesMatch(list_);
    return std::move(list_);
  }

 private:
  // Reports at the current line_. Being noreturn, it lets callers use a value right after its
  // check, as with *count or *first.
  [[noreturn]] void fail(const std::string& message) const { throw SourceError(file_, line_, message); }

  static std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }

  // Expects trimmed text, since a leading blank would give an empty keyword. A lone word comes
  // back with an empty value.
  static std::pair<std::string_view, std::string_view> splitWord(std::string_view text) {
    size_t end = text.find_first_of(" \t");
    if (end == std::string_view::npos) return {text, {}};
    return {text.substr(0, end), trim(text.substr(end))};
  }

  void headerDirective(std::string_view text) {
    auto [keyword, value] = splitWord(text);
    if (keyword == "list") {
      if (!list_.name.empty()) fail("second 'list' directive");
      if (!isIdentifier(value)) fail("'list' needs a C++ identifier, got '" + std::string(value) + "'");
      list_.name = value;
    } else if (keyword == "guid") {
      if (!list_.guidText.empty()) fail("second 'guid' directive");
      parseGuid(value);
    } else if (keyword == "ids") {
      // Zero can stand for "not seen yet" because parseId never yields 0.
      if (list_.idCount != 0) fail("second 'ids' directive");
      std::optional<uint16_t> count = parseId(value);
      if (!count) fail("'ids' needs a number from 1 to 65535, got '" + std::string(value) + "'");
      list_.idCount = *count;
    } else if (keyword == "guid-in-front" && value.empty()) {
      if (list_.guidInFront) fail("second 'guid-in-front' directive");
      list_.guidInFront = true;
    } else {
      fail("unknown directive '" + std::string(keyword) + "' (expected list, guid, ids, guid-in-front or [language])");
    }
  }

  void requireHeader() const {
    if (list_.name.empty()) fail("missing 'list' directive before the first language block");
    if (list_.guidText.empty()) fail("missing 'guid' directive before the first language block");
    if (list_.idCount == 0) fail("missing 'ids' directive before the first language block");
  }

  static bool isIdentifier(std::string_view text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front()))) return false;
    for (char c : text) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
  }

  // Accepts plain decimal digits only. from_chars skips no blanks and the whole view must be
  // consumed, so "3..5" is a valid range in entry() while "3 .. 5" is not.
  static std::optional<uint16_t> parseId(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 0xFFFF) {
      return std::nullopt;
    }
    return static_cast<uint16_t>(value);
  }

  void parseGuid(std::string_view text) {
    // 8-4-4-4-12 hex digits; the first three groups are little-endian fields.
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    std::vector<uint8_t> groupBytes;
    size_t position = 0;
    for (int group = 0; group < 5; ++group) {
      if (group > 0) {
        if (position >= text.size() || text[position] != '-') fail("malformed GUID '" + std::string(text) + "'");
        ++position;
      }
      for (int digit = 0; digit < kGroups[group]; digit += 2) {
        if (position + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[position])) ||
            !std::isxdigit(static_cast<unsigned char>(text[position + 1]))) {
          fail("malformed GUID '" + std::string(text) + "'");
        }
        groupBytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(position, 2)), nullptr, 16)));
        position += 2;
      }
    }
    // The groups give 4+2+2+2+6 = 16 bytes, so with trailing characters refused here groupBytes
    // holds exactly what kOrder indexes.
    if (position != text.size()) fail("malformed GUID '" + std::string(text) + "'");
    // Maps memory position to written position: 00112233-4455-6677-8899-AABBCCDDEEFF is stored as
    // 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) list_.guid[i] = groupBytes[kOrder[i]];
    list_.guidText = text;
  }

  void openBlock(std::string_view text) {
    // Must run before the new block is pushed and the counter reset, since it judges the previous
    // block by both.
    closeBlock();
    if (list_.languages.empty()) requireHeader();
    if (text.back() != ']' || text.size() < 3) fail("malformed language block header '" + std::string(text) + "'");
    std::string tag(text.substr(1, text.size() - 2));
    for (char c : tag) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') fail("malformed language tag '" + tag + "'");
    }
    if (!tags_.insert(tag).second) fail("second block for language " + tag);
    list_.languages.push_back(LanguageBlock{tag, line_, {}});
    nextId_ = 1;
    closed_ = false;
  }

  void closeBlock() {
    if (list_.languages.empty()) return;
    const LanguageBlock& block = list_.languages.back();
    if (!closed_ && nextId_ <= list_.idCount) {
      // Thrown directly rather than through fail(), because line_ has already moved on to the next
      // header or the end of the input; the block's own line is reported instead.
      throw SourceError(file_, block.line,
                        "[" + block.tag + "]: ids " + std::to_string(nextId_) + ".." + std::to_string(list_.idCount) +
                            " have no entry (give them a text, 'skip' or 'absent')");
    }
  }

  void entry(std::string_view text) {
    // The first '=' separates id and value, so a text may itself contain '='.
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) fail("expected 'id = \"text\"', 'ids = skip' or 'ids = absent'");
    std::string_view range = trim(text.substr(0, equals));
    std::string_view value = trim(text.substr(equals + 1));

    StringEntry entry;
    entry.line = line_;
    size_t dots = range.find("..");
    std::optional<uint16_t> first = parseId(dots == std::string_view::npos ? range : range.substr(0, dots));
    std::optional<uint16_t> last = dots == std::string_view::npos ? first : parseId(range.substr(dots + 2));
    if (!first || !last || *last < *first) fail("malformed id or id range '" + std::string(range) + "'");
    entry.firstId = *first;
    entry.lastId = *last;

    if (closed_) fail("nothing may follow an 'absent' range");
    // Forces ids to ascend without gaps or overlaps: after "3..5 = skip" only an entry starting at
    // 6 is accepted.
    if (entry.firstId != nextId_) {
      fail("id " + std::to_string(entry.firstId) + " where id " + std::to_string(nextId_) +
           " is expected (ids go up by one; use 'skip' for a gap)");
    }
    if (entry.lastId > list_.idCount) {
      fail("id " + std::to_string(entry.lastId) + " beyond the list's " + std::to_string(list_.idCount) + " ids");
    }

    if (value == "skip") {
      entry.kind = StringEntry::Kind::Skip;
    } else if (value == "absent") {
      entry.kind = StringEntry::Kind::Absent;
      closed_ = true;
    } else {
      if (entry.firstId != entry.lastId) fail("a text belongs to a single id, not to a range");
      entry.text = parseQuoted(value);
    }
    nextId_ = entry.lastId + 1;
    list_.languages.back().entries.push_back(std::move(entry));
  }

  std::u16string parseQuoted(std::string_view value) {
    // The size test stops a lone quote from serving as both opening and closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') fail("a text must stand in double quotes");
    std::string_view body = value.substr(1, value.size() - 2);
    std::u16string result;
    size_t i = 0;
    while (i < body.size()) {
      char c = body[i];
      if (c == '"') fail("unescaped '\"' inside a text");
      if (c == '\\') {
        // Reached by a value such as "abc\" whose last quote was meant as escaped: the body then
        // ends in the backslash.
        if (i + 1 >= body.size()) fail("'\\' at the end of a text");
        char escape = body[i + 1];
        i += 2;
        switch (escape) {
          case 'r': result += u'\r'; break;
          case 'n': result += u'\n'; break;
          case 't': result += u'\t'; break;
          case '"': result += u'"'; break;
          case '\\': result += u'\\'; break;
          case 'u': {
            unsigned code = 0;
            if (i + 4 > body.size()) fail("'\\u' needs four hex digits");
            auto [end, error] = std::from_chars(body.data() + i, body.data() + i + 4, code, 16);
            if (error != std::errc() || end != body.data() + i + 4) fail("'\\u' needs four hex digits");
            appendCharacter(result, code);
            i += 4;
            break;
          }
          default: fail(std::string("unknown escape '\\") + escape + "'");
        }
        continue;
      }
      appendCharacter(result, decodeUtf8(body, i));
    }
    return result;
  }

  // Decodes one character at i and moves i past it. The lead byte gives the length; a continuation
  // byte in lead position gives 0 and is refused. For E2 82 AC the mask 0x7F >> 3 = 0x0F leaves 2,
  // then 0x82, then 0x20AC.
  char32_t decodeUtf8(std::string_view text, size_t& i) {
    auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) fail("invalid UTF-8");
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) fail("invalid UTF-8");
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Each length has a smallest code it may carry; C1 81 would decode to 0x41, which belongs in
    // one byte.
    if (code < kSmallest[length]) fail("invalid UTF-8 (overlong form)");
    i += length;
    return code;
  }

  void appendCharacter(std::u16string& out, char32_t code) {
    if (code == 0) fail("a text may not hold NUL");
    if (code >= 0xD800 && code <= 0xDFFF) fail("a text may not hold a surrogate");
    if (code > 0xFFFF) fail("character beyond UCS-2 (above U+FFFF)");
    out += static_cast<char16_t>(code);
  }

  // Both references point at the caller's arguments, which must outlive the parser.
  const std::filesystem::path& file_;
  const std::string& content_;
  StringList list_;
  std::set<std::string> tags_;
  int line_ = 0;
  // Wider than the 16-bit ids: after id 65535 it becomes 65536, where uint16_t would wrap to 0 and
  // closeBlock() would see ids missing.
  uint32_t nextId_ = 1;
  // Set by an 'absent' entry and cleared by openBlock(); while set, entry() refuses further lines
  // in the block.
  bool closed_ = false;
};

}  // namespace

StringList parseStringSource(const std::filesystem::path& file, const std::string& content) {
  return Parser(file, content).run();
}

}  // namespace qx::strgen
