/*
 * Draws a boot report as an SVG picture. readReport() checks the JSON and turns it into Boot
 * records; plotBoot() then fixes one time scale, assigns the rows and emits the shapes from back
 * to front. The events keep pointers into the report's JSON, so the report must stay alive and
 * unchanged while they are in use. Rows are found by a key made of a prefix and a name, and the
 * drawing pass has to build the same keys as the pass that assigned the rows, because the
 * picture's height is fixed between the two.
 */
#include "host/plot/BootPlot.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/plot/SvgDocument.h"

namespace qx::host {

namespace {

// Layout sizes in SVG user units. kTimeWidth is shared out among all power-ons; the breaks between
// them come on top, so each further power-on makes the picture 28 wider.
constexpr double kLabelWidth = 370;
constexpr double kTimeWidth = 1100;
constexpr double kBreakWidth = 28;
constexpr double kRightMargin = 260;
constexpr double kHeaderHeight = 56;
constexpr double kRowHeight = 18;
constexpr double kBarHeight = 12;
// Compared with std::string::size(), so it counts bytes: a label with multi-byte characters is
// shortened sooner.
constexpr size_t kLabelCharacters = 52;

// The drawing code sets colours only through these class names, so a name changed on one side must
// change on the other. A rule such as .image.failed matches an element whose class attribute holds
// both words.
constexpr const char* kStyle =
    "svg{font-family:sans-serif;font-size:11px;background:#fff}"
    ".title{font-size:14px;font-weight:bold}"
    ".label{fill:#333}.row-odd{fill:#f4f4f4}"
    ".grid{stroke:#ddd}.tick{fill:#777;font-size:10px}"
    ".phase{fill:#8fb8de}.image{fill:#f0c36d}.image.failed{fill:#e58e8e}"
    ".load{fill:#a07a2a}"
    ".driver-start{fill:#4f9a3a}.driver-start.failed{fill:#cc4125}"
    ".connect{fill:#9a9a9a}.connect.failed{fill:#d9a0a0}"
    ".status-code{stroke:#666;stroke-width:1}.status-code.error{stroke:#d00;stroke-width:2}"
    ".reset{stroke:#c00;stroke-width:2;stroke-dasharray:5 3}.outcome{fill:#c00}"
    ".bar-text{fill:#222;font-size:10px}";

// One event of the report. fields points at its JSON object and does not own it. The getters treat
// a member that is missing or of another type as absent, so optional members never make the plot
// fail.
struct Event {
  std::string kind;
  uint64_t timeUs = 0;
  const nlohmann::json* fields = nullptr;

  std::string text(const char* name) const {
    auto it = fields->find(name);
    return it != fields->end() && it->is_string() ? it->get<std::string>() : std::string();
  }
  std::optional<uint64_t> number(const char* name) const {
    auto it = fields->find(name);
    if (it == fields->end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint64_t>();
  }
  // An event without a status string counts as not failed.
  bool failed() const {
    const std::string status = text("status");
    return !status.empty() && status != "EFI_SUCCESS";
  }
};

struct Phase {
  std::string name;
  uint64_t startUs = 0;
  uint64_t endUs = 0;
};

struct Boot {
  std::vector<Event> events;
  std::vector<Phase> phases;
  std::string outcome;  // "os-loader: Boot0001", "reset (cold)" ...
  // The latest time among the events, the outcome and the phase ends, so that none of them maps
  // beyond this power-on's stretch of the axis.
  uint64_t lengthUs = 0;
  double startX = 0;  // where its time 0 is drawn
};

// Returns the exception instead of throwing it, so that the throw stands at the call and the
// compiler sees that the path ends there.
std::invalid_argument bad(const std::string& path, const std::string& why) {
  return std::invalid_argument(path + ": " + why);
}

uint64_t unsignedAt(const nlohmann::json& object, const char* name, const std::string& path) {
  auto it = object.find(name);
  // nlohmann::json stores a parsed non-negative integer as unsigned. A value built in C++ from a
  // signed int fails this test even when it is positive.
  if (it == object.end() || !it->is_number_unsigned()) throw bad(path + "." + name, "not a non-negative integer");
  return it->get<uint64_t>();
}

// Gives an empty string when the outcome is no object or has no kind string, which plotBoot()
// takes as no outcome. An unlisted kind is shown by its bare name.
std::string describeOutcome(const nlohmann::json& outcome) {
  if (!outcome.is_object()) return {};
  auto field = [&](const char* name) {
    auto it = outcome.find(name);
    return it != outcome.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string kind = field("kind");
  if (kind == "reset") return "reset (" + field("reset_type") + ")";
  if (kind == "os-loader") return "os-loader: " + field("option");
  return kind;
}

// Checks while it reads: the first malformed member ends the reading with an exception that names
// its place, such as $.boots[0].events[3].time_us.
std::vector<Boot> readReport(const nlohmann::json& report) {
  if (!report.is_object()) throw bad("$", "not a report object");
  auto boots = report.find("boots");
  if (boots == report.end() || !boots->is_array()) throw bad("$.boots", "not a list of power-ons");
  std::vector<Boot> result;
  for (size_t b = 0; b < boots->size(); ++b) {
    const std::string bootPath = "$.boots[" + std::to_string(b) + "]";
    const nlohmann::json& boot = (*boots)[b];
    if (!boot.is_object()) throw bad(bootPath, "not a power-on object");
    auto events = boot.find("events");
    if (events == boot.end() || !events->is_array()) throw bad(bootPath + ".events", "not a list of events");
    Boot parsed;
    for (size_t e = 0; e < events->size(); ++e) {
      const std::string eventPath = bootPath + ".events[" + std::to_string(e) + "]";
      const nlohmann::json& event = (*events)[e];
      if (!event.is_object()) throw bad(eventPath, "not an event object");
      auto kind = event.find("kind");
      if (kind == event.end() || !kind->is_string()) throw bad(eventPath + ".kind", "not a string");
      parsed.events.push_back({kind->get<std::string>(), unsignedAt(event, "time_us", eventPath), &event});
      // The maximum is taken because the events need not be sorted by time.
      parsed.lengthUs = std::max(parsed.lengthUs, parsed.events.back().timeUs);
    }
    if (auto outcome = boot.find("outcome"); outcome != boot.end()) {
      parsed.outcome = describeOutcome(*outcome);
      // The order of the tests matters: operator[] on a const json requires the key to exist. An
      // outcome without a usable time is accepted and leaves the length alone.
      if (outcome->is_object() && outcome->contains("time_us") && (*outcome)["time_us"].is_number_unsigned()) {
        parsed.lengthUs = std::max(parsed.lengthUs, (*outcome)["time_us"].get<uint64_t>());
      }
    }
    // The phases are optional (older reports lack them); malformed ones are
    // an error, as silently dropping them would draw a wrong boot.
    if (auto performance = boot.find("performance"); performance != boot.end() && performance->is_object()) {
      if (auto phases = performance->find("phases"); phases != performance->end()) {
        const std::string phasesPath = bootPath + ".performance.phases";
        if (!phases->is_array()) throw bad(phasesPath, "not a list");
        for (size_t p = 0; p < phases->size(); ++p) {
          const std::string phasePath = phasesPath + "[" + std::to_string(p) + "]";
          const nlohmann::json& phase = (*phases)[p];
          if (!phase.is_object() || !phase.contains("name") || !phase["name"].is_string()) {
            throw bad(phasePath, "not a phase with a name");
          }
          Phase parsedPhase{phase["name"].get<std::string>(), unsignedAt(phase, "start_us", phasePath),
                            unsignedAt(phase, "end_us", phasePath)};
          // An end before the start would wrap the unsigned subtraction in plotBoot() into an
          // enormous width. Equal times are allowed.
          if (parsedPhase.endUs < parsedPhase.startUs) throw bad(phasePath, "ends before it starts");
          parsed.lengthUs = std::max(parsed.lengthUs, parsedPhase.endUs);
          parsed.phases.push_back(std::move(parsedPhase));
        }
      }
    }
    result.push_back(std::move(parsed));
  }
  return result;
}

// The label shown for a row: long device paths keep their start and end.
std::string shortLabel(const std::string& text) {
  if (text.size() <= kLabelCharacters) return text;
  // Moves a cut back over UTF-8 continuation bytes (10xxxxxx) to the first byte of their
  // character, so that neither part begins or ends inside one.
  auto boundary = [&](size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  // Each side keeps 52 / 2 - 2 = 24 bytes: a 100-byte ASCII label becomes bytes 0 to 23, an
  // ellipsis and bytes 76 to 99. When a cut moves back, the head gets shorter and the tail longer.
  const size_t head = boundary(kLabelCharacters / 2 - 2);
  const size_t tail = boundary(text.size() - (kLabelCharacters / 2 - 2));
  return text.substr(0, head) + "\xE2\x80\xA6" + text.substr(tail);
}

// A grid step in microseconds that puts ticks at least ~70 px apart.
uint64_t tickStep(double pxPerUs) {
  // The lower bound on the scale keeps the quotient finite, at most 7e13 for a positive scale.
  const double wanted = 70 / std::max(pxPerUs, 1e-12);
  double step = 1;
  // Tries 1, 2, 5, 10, 20, 50 and so on. For one second over 1100 px the scale is 0.0011 and
  // wanted is about 63,636: 20,000 and 50,000 are too small, so step becomes 100,000 and ticks
  // stand 110 px apart.
  while (step < wanted && step < 1e18) {
    if (step * 2 >= wanted) return static_cast<uint64_t>(step * 2);
    if (step * 5 >= wanted) return static_cast<uint64_t>(step * 5);
    step *= 10;
  }
  // The result is at least 1, which the tick loop in plotBoot() needs to advance.
  return static_cast<uint64_t>(step);
}

std::string milliseconds(uint64_t us) {
  const uint64_t whole = us / 1000;
  const uint64_t fraction = us % 1000;
  if (fraction == 0) return std::to_string(whole) + " ms";
  // Adding 1000 keeps the leading zeros. For 1050 us the fraction 50 becomes "1050", then "050",
  // and trimming leaves "05", which gives "1.05 ms".
  std::string digits = std::to_string(1000 + fraction).substr(1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return std::to_string(whole) + "." + digits + " ms";
}

// Hands out row numbers in the order of first use. A key keeps its number and its first label, so
// the same call that makes a row in the first pass finds it again while drawing.
class Rows {
 public:
  // The row of a label, made at the end when new.
  size_t of(const std::string& key, const std::string& label) {
    // emplace leaves an existing entry alone; for a new key, labels_.size() is the index its label
    // takes on the next line.
    auto [it, fresh] = index_.emplace(key, labels_.size());
    if (fresh) labels_.push_back(label);
    return it->second;
  }
  const std::vector<std::string>& labels() const { return labels_; }

 private:
  std::map<std::string, size_t> index_;
  std::vector<std::string> labels_;
};

}  // namespace

std::string plotBoot(const nlohmann::json& report) {
  std::vector<Boot> boots = readReport(report);

  double totalUs = 0;
  for (const Boot& boot : boots) totalUs += static_cast<double>(boot.lengthUs);
  // One scale for all power-ons keeps their bars comparable. Lengths of 300,000 and 100,000 us
  // give 1100 / 400,000 = 0.00275, hence 825 and 275 wide, and the second starts at 370 + 825 + 28
  // = 1223. The fallback avoids a division by zero when no time passed.
  const double pxPerUs = totalUs == 0 ? 1.0 : kTimeWidth / totalUs;
  double x = kLabelWidth;
  for (Boot& boot : boots) {
    boot.startX = x;
    x += static_cast<double>(boot.lengthUs) * pxPerUs + kBreakWidth;
  }
  // Takes off the break that the loop also adds after the last power-on.
  const double plotEnd = x - kBreakWidth;
  auto at = [&](const Boot& boot, uint64_t us) { return boot.startX + static_cast<double>(us) * pxPerUs; };

  // Rows: the phases first, the status codes, then devices and images in the
  // order they first appear.
  Rows rows;
  // Goes through the phases of every power-on before any other row is made, so a phase first seen
  // after a reset still lands above the status codes. Phases of the same name share a row.
  for (const Boot& boot : boots) {
    for (const Phase& phase : boot.phases) rows.of("phase:" + phase.name, phase.name);
  }
  // Made even when there are no status codes, so statusRow is a valid row in any case.
  const size_t statusRow = rows.of("status-codes", "status codes");
  for (const Boot& boot : boots) {
    for (const Event& event : boot.events) {
      const std::string path = event.text("device_path");
      if (path.empty()) continue;
      // The prefixes keep a path that occurs both as a device and as an image on two separate
      // rows.
      if (event.kind == "connect" || event.kind == "driver-start") rows.of("device:" + path, path);
      if (event.kind == "image-load" || event.kind == "image-start") rows.of("image:" + path, path);
    }
  }

  // The row count is final here: a key first used while drawing would get a row without band,
  // label or height. The extra 24 leaves room below the rows for the outcome texts.
  const double height = kHeaderHeight + static_cast<double>(rows.labels().size()) * kRowHeight + 24;
  SvgDocument svg(plotEnd + kRightMargin, height, kStyle);
  auto rowY = [&](size_t row) { return kHeaderHeight + static_cast<double>(row) * kRowHeight; };
  auto barY = [&](size_t row) { return rowY(row) + (kRowHeight - kBarHeight) / 2; };

  std::string title = "qxbds boot: " + std::to_string(boots.size()) + (boots.size() == 1 ? " power-on" : " power-ons");
  if (!boots.empty() && !boots.back().outcome.empty()) title += ", " + boots.back().outcome;
  svg.text(8, 20, title, {{"class", "title"}});

  // Row bands and labels.
  for (size_t row = 0; row < rows.labels().size(); ++row) {
    // The bands come first because SVG paints later elements over earlier ones.
    if (row % 2 == 1) {
      svg.element("rect", {{"class", "row-odd"},
                           {"x", "0"},
                           {"y", SvgDocument::number(rowY(row))},
                           {"width", SvgDocument::number(plotEnd + kRightMargin)},
                           {"height", SvgDocument::number(kRowHeight)}});
    }
  }
  svg.beginGroup({{"class", "labels"}});
  for (size_t row = 0; row < rows.labels().size(); ++row) {
    // The y of an SVG text is its baseline, here 5 above the lower edge of the row.
    svg.text(8, rowY(row) + kRowHeight - 5, shortLabel(rows.labels()[row]), {{"class", "label"}});
  }
  svg.endGroup();

  // Each power-on on its own stretch of the axis, its clock from 0.
  const uint64_t step = tickStep(pxPerUs);
  for (size_t b = 0; b < boots.size(); ++b) {
    const Boot& boot = boots[b];
    svg.beginGroup({{"class", "power-on"}, {"data-power-on", std::to_string(b + 1)}});
    svg.text(boot.startX, 38, "power-on " + std::to_string(b + 1), {{"class", "tick"}});
    // Starts at 0, so a power-on of length 0 still gets one grid line.
    for (uint64_t tick = 0; tick <= boot.lengthUs; tick += step) {
      const double tickX = at(boot, tick);
      svg.element("line", {{"class", "grid"},
                           {"x1", SvgDocument::number(tickX)},
                           {"x2", SvgDocument::number(tickX)},
                           {"y1", SvgDocument::number(kHeaderHeight - 4)},
                           {"y2", SvgDocument::number(height - 20)}});
      svg.text(tickX + 2, kHeaderHeight - 6, milliseconds(tick), {{"class", "tick"}});
      if (boot.lengthUs - tick < step) break;  // no wrap past the end
    }

    for (const Phase& phase : boot.phases) {
      const size_t row = rows.of("phase:" + phase.name, phase.name);
      // A very short phase is widened to 1 so that it stays visible; the tooltip and the data
      // attributes keep the real times.
      svg.element("rect",
                  {{"class", "phase"},
                   {"x", SvgDocument::number(at(boot, phase.startUs))},
                   {"y", SvgDocument::number(barY(row))},
                   {"width", SvgDocument::number(std::max(1.0, (phase.endUs - phase.startUs) * pxPerUs))},
                   {"height", SvgDocument::number(kBarHeight)},
                   {"data-start-us", std::to_string(phase.startUs)},
                   {"data-end-us", std::to_string(phase.endUs)}},
                  phase.name + ": " + milliseconds(phase.startUs) + " to " + milliseconds(phase.endUs));
    }

    // Made anew for each power-on: the clock restarts at 0, so a load before a reset must not
    // serve as the start of a run after it.
    std::map<std::string, uint64_t> loadedAt;  // image path -> its LoadImage
    for (const Event& event : boot.events) {
      const std::string path = event.text("device_path");
      const std::string summary = event.text("summary");
      const std::string cls = event.failed() ? " failed" : "";
      if (event.kind == "status-code") {
        const bool error = event.text("type_name") == "EFI_ERROR_CODE";
        const double markX = at(boot, event.timeUs);
        svg.element("line",
                    {{"class", error ? "status-code error" : "status-code"},
                     {"x1", SvgDocument::number(markX)},
                     {"x2", SvgDocument::number(markX)},
                     {"y1", SvgDocument::number(barY(statusRow))},
                     {"y2", SvgDocument::number(barY(statusRow) + kBarHeight)},
                     {"data-time-us", std::to_string(event.timeUs)}},
                    milliseconds(event.timeUs) + "  " + summary);
      } else if ((event.kind == "connect" || event.kind == "driver-start") && !path.empty()) {
        const size_t row = rows.of("device:" + path, path);
        // A driver start is a square of 12 and a connection one of 6, each centred on its time and
        // its row. The event kind doubles as the CSS class.
        const double size = event.kind == "driver-start" ? kBarHeight : kBarHeight / 2;
        svg.element("rect",
                    {{"class", event.kind + cls},
                     {"x", SvgDocument::number(at(boot, event.timeUs) - size / 2)},
                     {"y", SvgDocument::number(rowY(row) + (kRowHeight - size) / 2)},
                     {"width", SvgDocument::number(size)},
                     {"height", SvgDocument::number(size)},
                     {"data-time-us", std::to_string(event.timeUs)}},
                    milliseconds(event.timeUs) + "  " + event.kind + "  " + summary);
      } else if (event.kind == "image-load" && !path.empty()) {
        const size_t row = rows.of("image:" + path, path);
        // A repeated load of the same path replaces the earlier one, so a start is matched with
        // the last load listed before it.
        loadedAt[path] = event.timeUs;
        svg.element("rect",
                    {{"class", "load" + cls},
                     {"x", SvgDocument::number(at(boot, event.timeUs) - 1)},
                     {"y", SvgDocument::number(barY(row))},
                     {"width", "2"},
                     {"height", SvgDocument::number(kBarHeight)},
                     {"data-time-us", std::to_string(event.timeUs)}},
                    milliseconds(event.timeUs) + "  LoadImage  " + summary);
      } else if (event.kind == "image-start" && !path.empty()) {
        const size_t row = rows.of("image:" + path, path);
        // The image ran from StartImage (started_us, else its load) to its
        // return or its taking over.
        uint64_t startUs = event.number("started_us").value_or(loadedAt.count(path) ? loadedAt[path] : event.timeUs);
        // The event's own time is the end of the run. A start after it would wrap the subtraction
        // below, so it is pulled back to the end and the bar gets the minimum width of 2.
        startUs = std::min(startUs, event.timeUs);
        const double startX = at(boot, startUs);
        const double width = std::max(2.0, (event.timeUs - startUs) * pxPerUs);
        svg.element("rect",
                    {{"class", "image" + cls},
                     {"x", SvgDocument::number(startX)},
                     {"y", SvgDocument::number(barY(row))},
                     {"width", SvgDocument::number(width)},
                     {"height", SvgDocument::number(kBarHeight)},
                     {"data-start-us", std::to_string(startUs)},
                     {"data-end-us", std::to_string(event.timeUs)}},
                    milliseconds(startUs) + " to " + milliseconds(event.timeUs) + "  " + summary);
        svg.text(startX + width + 3, barY(row) + kBarHeight - 2, event.text("status"), {{"class", "bar-text"}});
      }
    }

    // A reset is a break in the axis; the last power-on names the outcome.
    const double endX = at(boot, boot.lengthUs);
    // The break line stands in the middle of the gap, 14 past the end of this power-on. The last
    // power-on has no gap after it and gets its outcome at the top instead.
    if (b + 1 < boots.size()) {
      const double breakX = endX + kBreakWidth / 2;
      svg.element("line",
                  {{"class", "reset"},
                   {"x1", SvgDocument::number(breakX)},
                   {"x2", SvgDocument::number(breakX)},
                   {"y1", "30"},
                   {"y2", SvgDocument::number(height - 8)}},
                  boot.outcome.empty() ? "power-on ended" : boot.outcome);
      svg.text(breakX + 3, height - 10, boot.outcome, {{"class", "outcome"}});
    } else if (!boot.outcome.empty()) {
      svg.text(endX + 6, 38, boot.outcome, {{"class", "outcome"}});
    }
    svg.endGroup();
  }
  return svg.finish();
}

}  // namespace qx::host
