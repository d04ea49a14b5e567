/*
 * Builds a framed dialog box as a list of text rows, prints it centred on the screen, and waits
 * for single keys. draw() wraps the text twice through wrapText(), first at the widest possible
 * width to measure it and then at the width chosen for the box. Nothing about a box is kept
 * between calls, so a changed dialog is drawn again in full.
 */
#include "host/dialogs/DialogConsole.h"

#include <algorithm>

#include "host/console/Console.h"
#include "host/core/Firmware.h"

namespace qx::host::dialogs {

namespace {

constexpr char16_t kHorizontal = u'\u2500';
constexpr char16_t kVertical = u'\u2502';
constexpr char16_t kTopLeft = u'\u250C';
constexpr char16_t kTopRight = u'\u2510';
constexpr char16_t kBottomLeft = u'\u2514';
constexpr char16_t kBottomRight = u'\u2518';
constexpr char16_t kLeftTee = u'\u251C';
constexpr char16_t kRightTee = u'\u2524';
constexpr UINTN kBoxAttribute = 0x1F;  // white on blue

// An odd remainder goes to the right: 5 characters in a width of 20 start at column 7 and leave 8
// blanks after them. Longer text is cut to the width.
std::u16string centred(const std::u16string& text, size_t width) {
  std::u16string row(width, u' ');
  size_t used = std::min(text.size(), width);
  std::copy_n(text.begin(), used, row.begin() + (width - used) / 2);
  return row;
}

std::u16string padded(const std::u16string& text, size_t width) {
  std::u16string row = text.substr(0, width);
  row.resize(width, u' ');
  return row;
}

}  // namespace

// The width must be above zero, or the cutting loop would never advance. "a\r\n\r\nb" gives the
// rows "a", "" and "b": a CR LF pair is one line end, and an empty line keeps its row.
std::vector<std::u16string> wrapText(const std::u16string& text, size_t width) {
  std::vector<std::u16string> rows;
  std::u16string current;
  auto flush = [&] {
    if (current.empty()) rows.emplace_back();
    for (size_t at = 0; at < current.size(); at += width) rows.push_back(current.substr(at, width));
    current.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      flush();
    } else {
      current += c;
    }
  }
  // A line end that closes the text adds no further row.
  if (!current.empty() || rows.empty()) flush();
  return rows;
}

bool DialogConsole::draw(const DialogText& text) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = firmware_.systemTable()->ConOut;
  if (out == nullptr) return false;
  const ScreenBuffer& screen = firmware_.console().screen();
  const size_t columns = screen.columns();
  const size_t screenRows = screen.rows();
  // Two borders, two blanks and two spare columns make the 6: on 80 columns the inner width is at
  // most 74 and the box 78.
  const size_t maxInner = columns >= 6 ? columns - 6 : 1;

  size_t widest = std::max(text.title.size(), text.footer.size());
  for (const std::u16string& line : text.lines) {
    for (const std::u16string& row : wrapText(line, maxInner)) widest = std::max(widest, row.size());
  }
  const size_t inner = std::clamp<size_t>(widest, 20, maxInner);

  std::vector<std::u16string> rows;
  rows.push_back(kTopLeft + std::u16string(inner + 2, kHorizontal) + kTopRight);
  rows.push_back(kVertical + (u" " + centred(text.title.substr(0, inner), inner) + u" ") + kVertical);
  rows.push_back(kLeftTee + std::u16string(inner + 2, kHorizontal) + kRightTee);
  for (const std::u16string& line : text.lines) {
    for (const std::u16string& row : wrapText(line, inner)) {
      rows.push_back(kVertical + (u" " + padded(row, inner) + u" ") + kVertical);
    }
  }
  if (!text.footer.empty()) {
    rows.push_back(kLeftTee + std::u16string(inner + 2, kHorizontal) + kRightTee);
    rows.push_back(kVertical + (u" " + centred(text.footer, inner) + u" ") + kVertical);
  }
  rows.push_back(kBottomLeft + std::u16string(inner + 2, kHorizontal) + kBottomRight);

  const size_t left = (columns - (inner + 4)) / 2;
  // A box taller than the screen starts at row 0, and the print loop drops the rows below the last
  // screen row.
  const size_t top = rows.size() < screenRows ? (screenRows - rows.size()) / 2 : 0;
  // Remembered here and set again at the end, so that later output does not appear in the box's
  // colours.
  INT32 attribute = out->Mode != nullptr ? out->Mode->Attribute : 0x07;
  out->SetAttribute(out, kBoxAttribute);
  for (size_t i = 0; i < rows.size() && top + i < screenRows; ++i) {
    out->SetCursorPosition(out, left, top + i);
    out->OutputString(out, rows[i].data());
  }
  // Moving the cursor off the last row completes it on the screen.
  out->SetCursorPosition(out, 0, std::min(top + rows.size(), screenRows - 1));
  out->SetAttribute(out, static_cast<UINTN>(attribute));
  return true;
}

std::optional<EFI_INPUT_KEY> DialogConsole::readKey() {
  EFI_SYSTEM_TABLE* system = firmware_.systemTable();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = system->ConIn;
  if (in == nullptr) return std::nullopt;
  for (;;) {
    EFI_INPUT_KEY key{};
    // The event only tells that a key may be there; the key itself is fetched by going round the
    // loop again.
    if (in->ReadKeyStroke(in, &key) == EFI_SUCCESS) return key;
    UINTN index = 0;
    EFI_EVENT event = in->WaitForKey;
    system->BootServices->WaitForEvent(1, &event, &index);
  }
}

}  // namespace qx::host::dialogs
