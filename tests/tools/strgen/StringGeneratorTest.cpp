// The string package generator, run as the build runs it: a malformed source
// stops it with "file:line: message" and no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using qx::test::CommandResult;

// Runs the generator as a child process on a source text given by the test. generate() returns its
// exit status and messages, and what it wrote is then found at output().
class StringGeneratorTest : public ::testing::Test {
 protected:
  CommandResult generate(const std::string& source) {
    fs::path input = dir_ / "Sample.strings";
    // The temporary stream is closed at the end of this statement, so the source is complete
    // before the tool reads it.
    std::ofstream(input, std::ios::binary) << source;
    // A test may call this many times in one folder; an output left by an earlier call would be
    // taken for this one's.
    fs::remove(output());
    // The generator is expected in the same directory as the qxbds program.
    fs::path tool = fs::path(QXBDS_TOOL_PATH).parent_path() / "qxbds_strgen";
    return qx::test::runCommand({tool.string(), "-o", output().string(), input.string()});
  }

  fs::path output() const { return dir_ / "Out.cpp"; }

  qx::test::ScratchFolder scratch_{"qxbds-strgen"};
  // Set from scratch_, so it has to be declared after it.
  const fs::path& dir_ = scratch_.path();
};

const std::string kHeader =
    "list Sample\n"
    "guid 16C5170D-5DC2-456A-89A2-F9FAFC993FF8\n"
    "ids 3\n";

TEST_F(StringGeneratorTest, AWellFormedSourceBecomesTheArrays) {
  CommandResult run = generate(kHeader +
                               "guid-in-front\n\n[en-US]\n1 = \"English\"\n2 = \"Format %s\\r\\n\"\n3 = skip\n"
                               "[da-DA]\n1 = \"Dansk\"\n2 = \"Form %s\"\n3 = absent\n");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  std::ifstream in(output());
  std::string generated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(generated.find("const EFI_GUID &SampleGuid = SampleData.ListGuid;"), std::string::npos);
  EXPECT_NE(generated.find("const UINT8 *const Sample = SampleData.Array;"), std::string::npos);
  // The last 16 hex digits of the GUID become single bytes: 89A2 turns into 0x89, 0xA2.
  EXPECT_NE(generated.find("{0x16C5170D, 0x5DC2, 0x456A, {0x89, 0xA2, 0xF9, 0xFA, 0xFC, 0x99, 0x3F, 0xF8}}"),
            std::string::npos);
}

TEST_F(StringGeneratorTest, MalformedSourcesAreRefusedAtTheirLine) {
  const std::string en = "[en-US]\n1 = \"English\"\n";
  struct Case {
    std::string source;
    std::string message;  // expected after "Sample.strings:"
  };
  // Something missing is reported where its absence shows: kHeader alone fails at its last line,
  // 3, and the incomplete [da-DA] block at its heading, 8. Format directives are compared in
  // order, so '%d%s' differs from '%s%d'. "%%" does not count as one, while a "%" at the end of a
  // text shows as '%?'.
  const Case cases[] = {
      {"ids 3\n[en-US]\n", "2: missing 'list' directive"},
      {"list Sample\nids 3\n[en-US]\n", "3: missing 'guid' directive"},
      {"list 9Sample\n", "1: 'list' needs a C++ identifier"},
      {"list Sample\nguid 16C5170D-5DC2-456A-89A2-F9FAFC993FF\n", "2: malformed GUID"},
      {"list Sample\nguid 16C5170D-5DC2-456A-89A2-F9FAFC993FF8\nids 0\n", "3: 'ids' needs a number"},
      {kHeader + "colour blue\n", "4: unknown directive 'colour'"},
      {kHeader, "3: no language block"},
      {kHeader + "[en-US]\n1 = \"English\"\n3 = \"x\"\n", "6: id 3 where id 2 is expected"},
      {kHeader + en + "2..4 = skip\n", "6: id 4 beyond the list's 3 ids"},
      {kHeader + en + "2 = absent\n3 = \"late\"\n", "7: nothing may follow an 'absent' range"},
      {kHeader + en + "2 = \"x\"\n3 = skip\n[da-DA]\n1 = \"Dansk\"\n", "8: [da-DA]: ids 2..3 have no entry"},
      {kHeader + en + "2 = \"unterminated\n", "6: a text must stand in double quotes"},
      {kHeader + en + "2 = \"a \"quote\" inside\"\n", "6: unescaped '\"' inside a text"},
      {kHeader + en + "2 = \"bad \\q escape\"\n", "6: unknown escape '\\q'"},
      {kHeader + en + "2 = \"nul \\u0000\"\n", "6: a text may not hold NUL"},
      {kHeader + en + "2 = \"\xF0\x9F\x98\x80\"\n", "6: character beyond UCS-2"},
      {kHeader + en + "2 = \"\xC3(\"\n", "6: invalid UTF-8"},
      {kHeader + en + "2 = \"\xC0\xAF\"\n", "6: invalid UTF-8 (overlong form)"},
      {kHeader + en + "2..3 = \"range\"\n", "6: a text belongs to a single id"},
      {kHeader + en + "2 = \"%s of %d\"\n3 = skip\n[fr-FR]\n1 = \"Français\"\n2 = \"%d de %s\"\n3 = skip\n",
       "10: [fr-FR] id 2 uses format directives '%d%s' where [en-US] uses '%s%d'"},
      {kHeader + en + "2 = \"100%% %s\"\n3 = skip\n[fr-FR]\n1 = \"Français\"\n2 = \"100 %\"\n3 = skip\n",
       "10: [fr-FR] id 2 uses format directives '%?' where [en-US] uses '%s'"},
      {kHeader + en + "2 = skip\n3 = skip\n[en-US]\n", "8: second block for language en-US"},
  };
  for (const Case& c : cases) {
    CommandResult run = generate(c.source);
    EXPECT_EQ(run.exitStatus, 1) << c.source;
    // Each message begins with its line number, so the searched text reads like "Sample.strings:4:
    // unknown directive 'colour'".
    EXPECT_NE(run.output.find("Sample.strings:" + c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(output())) << c.source;
  }
}

}  // namespace
