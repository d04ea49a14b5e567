/*
 * Turns a stream of characters into a grid of cells and reports each row that was written to as
 * text. put writes at the cursor and marks the row as touched; lineFeed, setCursor, setMode and
 * clear go through completeRow, which passes a touched row to the line observer before the cursor,
 * the mode or the cells change. Cells lie row after row at the current mode's width, so an index
 * holds for that mode only.
 */
#include "host/console/ScreenBuffer.h"

#include <cstdio>

#include "host/common/Ucs2Text.h"

namespace qx::host {

ScreenBuffer::ScreenBuffer() { clear(); }

bool ScreenBuffer::setMode(uint32_t mode) {
  if (mode >= modeCount()) return false;
  // Must run before mode_ changes, because rowText reads the cells with the width of the current
  // mode.
  completeRow();
  mode_ = mode;
  clear();
  return true;
}

bool ScreenBuffer::setCursor(uint32_t column, uint32_t row) {
  if (column >= columns() || row >= rows()) return false;
  if (row != row_) completeRow();
  column_ = column;
  row_ = row;
  return true;
}

bool ScreenBuffer::showsAnything() const {
  if (!mayShowAnything_) return false;
  return std::any_of(cells_.get(), cells_.get() + cellCount(),
                     [](const Cell& cell) { return cell.c != u' ' || (cell.attribute & 0x70) != 0; });
}

void ScreenBuffer::blankRows(uint32_t firstRow, uint32_t count) {
  if (count == 0) return;
  // One row cell by cell, the others copied from it.
  Cell* first = &cells_[index(0, firstRow)];
  std::fill_n(first, columns(), Cell{u' ', attribute_});
  for (uint32_t row = 1; row < count; ++row) std::copy_n(first, columns(), first + size_t{row} * columns());
  // On a coloured background even blanks count as shown, so clear has to reset the flag before it
  // calls this.
  if ((attribute_ & 0x70) != 0) mayShowAnything_ = true;
}

void ScreenBuffer::clear() {
  if (clearObserver_ && showsAnything()) clearObserver_();
  completeRow();
  mayShowAnything_ = false;
  blankRows(0, rows());
  column_ = 0;
  row_ = 0;
}

void ScreenBuffer::put(char16_t c) {
  switch (c) {
    case u'\r': column_ = 0; return;
    case u'\n': lineFeed(); return;
    case u'\b':
      if (column_ > 0) --column_;
      return;
    default: break;
  }
  cells_[index(column_, row_)] = Cell{c, attribute_};
  rowTouched_ = true;
  mayShowAnything_ = true;
  // Wraps at once: in an 80-column mode a character put in column 79 sends the cursor to column 0
  // of the next row, so a CR LF after it leaves an empty row.
  if (++column_ == columns()) {
    column_ = 0;
    lineFeed();
  }
}

void ScreenBuffer::lineFeed() {
  completeRow();
  if (row_ + 1 < rows()) {
    ++row_;
  } else {
    scrollUp();
  }
}

void ScreenBuffer::scrollUp() {
  std::copy(&cells_[index(0, 1)], cells_.get() + cellCount(), cells_.get());
  blankRows(rows() - 1, 1);
}

void ScreenBuffer::completeRow() {
  if (!rowTouched_) return;
  // Lowered before the call, so the row is not reported again until put writes another character.
  rowTouched_ = false;
  if (observer_) observer_(rowText(row_));
}

std::string ScreenBuffer::rowText(uint32_t row) const {
  std::u16string line(columns(), u' ');
  for (uint32_t column = 0; column < columns(); ++column) line[column] = charAt(column, row);
  // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
  line.erase(line.find_last_not_of(u' ') + 1);
  return toUtf8(line);
}

std::string ScreenBuffer::text() const {
  std::vector<std::string> lines;
  for (uint32_t row = 0; row < rows(); ++row) lines.push_back(rowText(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string ScreenBuffer::attributeText() const {
  std::string text;
  char run[32];
  for (uint32_t row = 0; row < rows(); ++row) {
    bool plain = true;
    for (uint32_t column = 0; column < columns() && plain; ++column) {
      plain = attributeAt(column, row) == kDefaultAttribute;
    }
    if (plain) continue;
    text += std::to_string(row) + ":";
    for (uint32_t first = 0; first < columns();) {
      uint32_t last = first;
      while (last + 1 < columns() && attributeAt(last + 1, row) == attributeAt(first, row)) ++last;
      std::snprintf(run, sizeof run, " %u-%u=%02X", first, last, attributeAt(first, row));
      text += run;
      first = last + 1;
    }
    text += "\n";
  }
  return text;
}

}  // namespace qx::host
