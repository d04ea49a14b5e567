#pragma once
// The character cells of a text screen: the text modes it offers, the cursor,
// the attribute each cell was written with, and the output rules of a UEFI
// text console (CR, LF, backspace, wrapping at the last column, scrolling at
// the last row). Every row that output leaves — by a line feed, by wrapping,
// by moving the cursor away or clearing the screen — is handed to the line
// observer once, as the text written on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx::host {

class ScreenBuffer {
 public:
  struct Mode {
    uint32_t columns;
    uint32_t rows;
  };
  // Mode 0 is 80x25 and mode 1 80x50, as UEFI fixes them.
  static constexpr Mode kModes[] = {{80, 25}, {80, 50}, {100, 31}};
  static constexpr uint8_t kDefaultAttribute = 0x07;  // light grey on black

  using LineObserver = std::function<void(const std::string& utf8Line)>;

  ScreenBuffer();

  void setLineObserver(LineObserver observer) { observer_ = std::move(observer); }
  // Called before the screen is cleared while it shows anything but blanks
  // on black (a screen that is about to go, for pictures of every screen).
  void setClearObserver(std::function<void()> observer) { clearObserver_ = std::move(observer); }
  // Whether any cell holds something other than a blank on black.
  bool showsAnything() const;

  uint32_t modeCount() const { return static_cast<uint32_t>(std::size(kModes)); }
  uint32_t mode() const { return mode_; }
  uint32_t columns() const { return kModes[mode_].columns; }
  uint32_t rows() const { return kModes[mode_].rows; }
  // Switches to a mode (clearing the screen); false for an unknown mode.
  bool setMode(uint32_t mode);

  uint8_t attribute() const { return attribute_; }
  void setAttribute(uint8_t attribute) { attribute_ = attribute; }

  uint32_t cursorColumn() const { return column_; }
  uint32_t cursorRow() const { return row_; }
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }
  // false (and no move) for a position outside the mode.
  bool setCursor(uint32_t column, uint32_t row);

  // Fills the screen with blanks of the current attribute; cursor to (0, 0).
  void clear();

  // One character: CR, LF and backspace move the cursor, anything else is
  // put in the cell under the cursor, which then advances.
  void put(char16_t c);

  // The character and attribute of a cell (inside the mode).
  char16_t charAt(uint32_t column, uint32_t row) const { return cells_[index(column, row)].c; }
  uint8_t attributeAt(uint32_t column, uint32_t row) const { return cells_[index(column, row)].attribute; }

  // A row as UTF-8, trailing blanks removed.
  std::string rowText(uint32_t row) const;
  // The whole screen, one line per row, trailing blank rows left out.
  std::string text() const;
  // The attribute layer of the screen: one line per row holding a cell whose
  // attribute is not kDefaultAttribute, "ROW: FIRST-LAST=AA ..." with the
  // runs of equal attributes in hexadecimal (docs/console.md).
  std::string attributeText() const;

 private:
  struct Cell {
    char16_t c;
    uint8_t attribute;
  };
  // Cells for the largest mode, so that a mode switch never reallocates.
  static constexpr size_t kMaxCells = [] {
    size_t most = 0;
    for (const Mode& mode : kModes) most = std::max<size_t>(most, size_t{mode.columns} * mode.rows);
    return most;
  }();

  size_t index(uint32_t column, uint32_t row) const { return static_cast<size_t>(row) * columns() + column; }
  size_t cellCount() const { return size_t{columns()} * rows(); }
  // Puts blanks of the current attribute into `count` rows from `firstRow`.
  void blankRows(uint32_t firstRow, uint32_t count);
  void lineFeed();
  void scrollUp();
  // Hands the cursor's row to the observer when output touched it since.
  void completeRow();

  uint32_t mode_ = 0;
  uint32_t column_ = 0;
  uint32_t row_ = 0;
  uint8_t attribute_ = kDefaultAttribute;
  bool cursorVisible_ = true;
  bool rowTouched_ = false;
  // Whether a cell may hold something other than a blank on black since the
  // last clear; when false, showsAnything need not look.
  bool mayShowAnything_ = true;
  std::unique_ptr<Cell[]> cells_ = std::make_unique_for_overwrite<Cell[]>(kMaxCells);
  LineObserver observer_;
  std::function<void()> clearObserver_;
};

}  // namespace qx::host
