/*
 * Builds an SVG document in one growing string. The constructor writes the root element and the
 * style, each drawing call appends its markup at once, and finish() closes what is still open.
 * Elements are therefore painted in call order. Attribute values and text pass through escape(),
 * but element and attribute names are written as given and must be valid XML names.
 */
#include "host/plot/SvgDocument.h"

#include <cmath>
#include <cstdio>

namespace qx::host {

namespace {

void appendAttributes(std::string& out, const SvgDocument::Attributes& attributes) {
  for (const auto& [name, value] : attributes) out += " " + name + "=\"" + SvgDocument::escape(value) + "\"";
}

}  // namespace

SvgDocument::SvgDocument(double width, double height, std::string_view style) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
          "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
  out_ += "<style>" + escape(style) + "</style>\n";
}

std::string SvgDocument::escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t index = 0; index < text.size(); ++index) {
    const unsigned char c = static_cast<unsigned char>(text[index]);
    // U+FFFE and U+FFFF are no XML characters either.
    if (c == 0xEF && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[index + 2]) & 0xFE) == 0xBE) {
      // The two characters are EF BF BE and EF BF BF in UTF-8; the mask 0xFE drops the one bit in
      // which they differ. Both become U+FFFD.
      escaped += "\xEF\xBF\xBD";
      index += 2;
      continue;
    }
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default:
        // Control characters are not allowed in XML 1.0, whatever their escape.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          escaped += "\xEF\xBF\xBD";  // U+FFFD
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return escaped;
}

std::string SvgDocument::number(double value) {
  // SVG has no notation for NaN or infinity.
  if (!std::isfinite(value)) value = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string result = text;
  // Turns "12.50" into "12.5" and "100.00" into "100": trimming ends with the dot, so zeros before
  // it stay.
  while (result.find('.') != std::string::npos && (result.back() == '0' || result.back() == '.')) {
    const bool dot = result.back() == '.';
    result.pop_back();
    if (dot) break;
  }
  // A value such as -0.001 prints as "-0.00" and is trimmed to "-0".
  return result == "-0" ? "0" : result;
}

void SvgDocument::element(std::string_view name, const Attributes& attributes, std::string_view title) {
  out_ += "<" + std::string(name);
  appendAttributes(out_, attributes);
  if (title.empty()) {
    out_ += "/>\n";
    return;
  }
  out_ += "><title>" + escape(title) + "</title></" + std::string(name) + ">\n";
}

void SvgDocument::text(double x, double y, std::string_view content, const Attributes& attributes) {
  out_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
  appendAttributes(out_, attributes);
  out_ += ">" + escape(content) + "</text>\n";
}

void SvgDocument::beginGroup(const Attributes& attributes) {
  out_ += "<g";
  appendAttributes(out_, attributes);
  out_ += ">\n";
  ++openGroups_;
}

void SvgDocument::endGroup() {
  // A surplus call is ignored, as its tag would have no group to close.
  if (openGroups_ == 0) return;
  out_ += "</g>\n";
  --openGroups_;
}

std::string SvgDocument::finish() {
  while (openGroups_ > 0) endGroup();
  out_ += "</svg>\n";
  // The text is moved out, so this must be the last call on the document.
  return std::move(out_);
}

}  // namespace qx::host
