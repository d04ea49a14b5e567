// The plot of a whole boot, read back as XML: every phase, image, driver
// start, status code and reset of the report is drawn where its times say,
// and no report text can break the document.

#include "host/plot/BootPlot.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

namespace qx::host {
namespace {

// One XML element copied out of the libxml tree, so it stays valid after readSvg has freed the
// document.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // its own text, or its title's
};

// Every element of an SVG document, in document order; fails the test when
// the document is no well-formed XML or its root is no <svg>.
std::vector<Element> readSvg(const std::string& svg) {
  std::vector<Element> elements;
  // The smart pointer frees the document on every return path. XML_PARSE_NONET keeps the parser
  // off the network, and XML_PARSE_NOERROR keeps its messages out of the test output, since the
  // failure below reports the problem.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "plot.svg", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR),
      xmlFreeDoc);
  if (!doc) {
    // The fatal ASSERT macros need a function returning void, so this records a failure and
    // returns an empty list. The caller's own checks then run against no elements.
    ADD_FAILURE() << "not well-formed XML:\n" << svg.substr(0, 2000);
    return elements;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
  // xmlNodeGetContent joins the text of all descendants, which is how a shape gets the text of its
  // title child. It returns an allocated string that must be freed with xmlFree, or null, which
  // becomes an empty string.
  auto textOf = [](xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
  };
  // Siblings are handled by the loop and children by recursion. A parent is stored before its
  // children are visited, and that gives document order, which the tests rely on when they take
  // the first or last element of a class.
  std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
    for (; node; node = node->next) {
      // Whitespace and other text between elements are nodes of their own in libxml and are passed
      // over here.
      if (node->type != XML_ELEMENT_NODE) continue;
      Element element{reinterpret_cast<const char*>(node->name), {}, textOf(node)};
      for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        // An attribute keeps its value in child nodes. An empty value has none, so textOf receives
        // null and yields an empty string.
        element.attributes[reinterpret_cast<const char*>(attribute->name)] = textOf(attribute->children);
      }
      elements.push_back(std::move(element));
      walk(node->children);
    }
  };
  walk(root);
  return elements;
}

// Compares the whole class attribute, not its separate words: "status-code" does not find an
// element of class "status-code error". Callers that want both must ask for both.
std::vector<Element> withClass(const std::vector<Element>& elements, const std::string& cls) {
  std::vector<Element> found;
  for (const Element& element : elements) {
    auto it = element.attributes.find("class");
    if (it != element.attributes.end() && it->second == cls) found.push_back(element);
  }
  return found;
}

// Counts over all boots of the report, each comparison adding 0 or 1. Every event must have a
// kind, because a const JSON object may not be indexed with a missing key.
size_t eventsOf(const nlohmann::json& report, const std::string& kind) {
  size_t count = 0;
  for (const auto& boot : report["boots"]) {
    for (const auto& event : boot["events"]) count += event["kind"] == kind;
  }
  return count;
}

// Runs the described machine for at most maxBoots boots and returns its timeline as the report.
// Whatever the description, the base directory is the default machine's.
nlohmann::json bootReport(const nlohmann::json& description, unsigned maxBoots) {
  Machine machine(parseMachineDescription(description, defaultMachine().baseDirectory));
  RunOptions options;
  options.maxBoots = maxBoots;
  Runner(machine, options).run();
  return machine.timeline().toJson();
}

// Counts in the drawing are compared with counts in the report the same run produced, so the test
// needs no fixed numbers of phases or events.
TEST(BootPlotTest, TheDefaultBootIsDrawnPhaseByPhaseOnItsTimes) {
  const nlohmann::json report = bootReport(defaultMachine().json, 3);
  const std::vector<Element> svg = readSvg(plotBoot(report));

  const auto phases = withClass(svg, "phase");
  // The left side counts phases in the whole drawing, the right side only those of the first boot,
  // so phases drawn for a further boot would break the equality.
  ASSERT_EQ(phases.size(), report["boots"][0]["performance"]["phases"].size());
  EXPECT_NE(phases.back().text.find("boot loop"), std::string::npos);
  // The data attribute carries the report's microseconds as they are, so the comparison is exact
  // and independent of the drawing's scale.
  EXPECT_EQ(phases.back().attributes.at("data-end-us"),
            std::to_string(report["boots"][0]["performance"]["phases"].back()["end_us"].get<uint64_t>()));

  // Failed events carry a second word in their class, so the two exact matches are added to cover
  // every event once.
  EXPECT_EQ(withClass(svg, "status-code").size() + withClass(svg, "status-code error").size(),
            eventsOf(report, "status-code"));
  EXPECT_EQ(withClass(svg, "driver-start").size() + withClass(svg, "driver-start failed").size(),
            eventsOf(report, "driver-start"));
  // The OS loader ran from its StartImage until it took the machine over.
  const auto images = withClass(svg, "image");
  ASSERT_FALSE(images.empty());
  // Elements come in document order, so this is the image drawn last; the next check confirms that
  // it is the loader.
  const Element& loader = images.back();
  EXPECT_NE(loader.text.find("qxloader.efi"), std::string::npos) << loader.text;
  EXPECT_EQ(loader.attributes.at("data-end-us"),
            std::to_string(report["boots"][0]["outcome"]["time_us"].get<uint64_t>()));
  EXPECT_LT(std::stod(loader.attributes.at("x")) + std::stod(loader.attributes.at("width")), 1700.0);
  // Every row has its label: the loader's device path among them.
  bool labelled = false;
  for (const Element& label : withClass(svg, "label")) labelled |= label.text.find("qxloader.efi") != std::string::npos;
  EXPECT_TRUE(labelled);
  EXPECT_TRUE(withClass(svg, "reset").empty());
}

// The only boot option starts an image that resets the machine, so each boot ends in a reset until
// the limit of three. Three power-ons leave two breaks, as the last reset has no boot after it.
TEST(BootPlotTest, EachResetIsABreakBeforeTheNextPowerOn) {
  // The raw string needs its own delimiter, since the device paths contain a closing parenthesis
  // followed by a quote, which would end a plain one. The doubled backslashes are JSON escapes for
  // single ones.
  const nlohmann::json description = nlohmann::json::parse(R"j({
    "images": {"resetter": {"behaviour": {"action": "reset"}}},
    "devices": [{"name": "esp", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
                 "files": {"\\EFI\\reset.efi": {"image": "resetter"}}}],
    "variables": [
      {"name": "Boot0001", "load_option": {"description": "Resetter",
       "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\reset.efi"}},
      {"name": "BootOrder", "uint16_list": [1]},
      {"name": "QX_UefiBootOrder", "guid": "platform-settings", "boot_list": {"options": [1]}},
      {"name": "QX_LegacyBootOrder", "guid": "platform-settings", "boot_list": {"enabled": false}},
      {"name": "QX_BootOptions", "guid": "platform-settings", "hex": "00 00 00 00 01 01 00 00"}]})j");
  const nlohmann::json report = bootReport(description, 3);
  ASSERT_EQ(report["boots"].size(), 3u);
  const std::vector<Element> svg = readSvg(plotBoot(report));
  const auto breaks = withClass(svg, "reset");
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_EQ(breaks[0].text, "reset (cold)");
  EXPECT_EQ(withClass(svg, "power-on").size(), 3u);
  // The power-ons follow each other left to right.
  EXPECT_LT(std::stod(breaks[0].attributes.at("x1")), std::stod(breaks[1].attributes.at("x1")));
}

TEST(BootPlotTest, ReportTextCannotBreakTheDocument) {
  const nlohmann::json report = nlohmann::json::parse(R"j({"boots": [{"events": [
    {"kind": "image-load", "time_us": 0, "device_path": "</text><script>alert(1)</script>&amp;\u0001\uffff", "status": "EFI_SUCCESS",
     "summary": "\"quoted\" 'x' <y>"},
    {"kind": "image-start", "time_us": 10, "device_path": "</text><script>alert(1)</script>&amp;\u0001\uffff", "status": "EFI_LOAD_ERROR",
     "summary": "é → 中文"},
    {"kind": "some-future-kind", "time_us": 11}],
    "outcome": {"kind": "error", "time_us": 11}}]})j");
  const std::vector<Element> svg = readSvg(plotBoot(report));
  for (const Element& element : svg) EXPECT_NE(element.name, "script");
  // The load and the failed start of the same path give one failed image, not two, and its text
  // keeps the non-ASCII summary intact.
  const auto failed = withClass(svg, "image failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].text.find("é → 中文"), std::string::npos);
}

// Each case breaks the report at one place, and the message must begin with the path of that
// place. For a phase that ends before it starts, the path names the phase and not a member, as the
// two times contradict each other.
TEST(BootPlotTest, WhatIsNoReportIsRefusedWithItsPath) {
  const struct {
    const char* json;
    const char* path;
  } cases[] = {
      {R"([1, 2])", "$:"},
      {R"({"events": []})", "$.boots:"},
      {R"({"boots": [{"events": {}}]})", "$.boots[0].events:"},
      {R"({"boots": [{"events": [{"time_us": 1}]}]})", "$.boots[0].events[0].kind:"},
      {R"({"boots": [{"events": [{"kind": "key", "time_us": -1}]}]})", "$.boots[0].events[0].time_us:"},
      {R"({"boots": [{"events": [], "performance": {"phases": [{"name": "x", "start_us": 5, "end_us": 1}]}}]})",
       "$.boots[0].performance.phases[0]:"},
  };
  for (const auto& c : cases) {
    try {
      plotBoot(nlohmann::json::parse(c.json));
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::invalid_argument& error) {
      // rfind with position 0 matches only at the start. The colon closing each expected path
      // keeps "$:" from accepting an error reported deeper in the report.
      EXPECT_EQ(std::string(error.what()).rfind(c.path, 0), 0u) << error.what();
    }
  }
}

TEST(BootPlotTest, QxbdsPlotWritesTheSvgOfAReport) {
  const test::ScratchFolder folder("qxbds-plot");
  const std::string report = (folder.path() / "report.json").string();
  const std::string plot = (folder.path() / "boot.svg").string();
  ASSERT_EQ(test::runCommand({QXBDS_TOOL_PATH, "boot", "--quiet", "--report", report}).exitStatus, 0);
  const test::CommandResult drawn = test::runCommand({QXBDS_TOOL_PATH, "plot", report, "-o", plot});
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.output;
  std::ifstream in(plot);
  EXPECT_FALSE(withClass(readSvg(std::string(std::istreambuf_iterator<char>(in), {})), "phase").empty());

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(folder.path() / "broken.json") << "{\"boots\": [";
  const test::CommandResult refused =
      test::runCommand({QXBDS_TOOL_PATH, "plot", (folder.path() / "broken.json").string(), "-o", plot + "2"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.output.find("is no JSON report"), std::string::npos) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(plot + "2"));
}

}  // namespace
}  // namespace qx::host
