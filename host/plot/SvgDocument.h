#pragma once
// A small SVG writer: elements appended in drawing order, every attribute
// value and text escaped, so that whatever a report holds (device paths,
// screen text) cannot break the document.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::host {

class SvgDocument {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  SvgDocument(double width, double height, std::string_view style);

  // An element without content; `title` (when not empty) becomes its tooltip.
  void element(std::string_view name, const Attributes& attributes, std::string_view title = {});
  // A text element.
  void text(double x, double y, std::string_view content, const Attributes& attributes = {});
  void beginGroup(const Attributes& attributes);
  void endGroup();

  // The whole document, closed.
  std::string finish();

  static std::string escape(std::string_view text);
  // A coordinate with at most two decimals.
  static std::string number(double value);

 private:
  std::string out_;
  int openGroups_ = 0;
};

}  // namespace qx::host
