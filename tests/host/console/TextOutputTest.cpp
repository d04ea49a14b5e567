/*
 * Writes through the UEFI text output protocol into a screen buffer, then checks the cells and the
 * lines passed to an observer. Text goes from the protocol to the buffer, which reports a row once
 * it is finished; cursor, attribute and mode number are read back from the protocol's Mode
 * structure.
 */
#include "host/console/TextOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::host {
namespace {

class TextOutputTest : public ::testing::Test {
 protected:
  TextOutputTest() {
    screen_.setLineObserver([this](const std::string& line) { lines_.push_back(line); });
  }

  EFI_STATUS print(const std::u16string& text) { return out()->OutputString(out(), text.c_str()); }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out() { return output_.protocol(); }

  ScreenBuffer screen_;
  TextOutput output_{screen_};
  std::vector<std::string> lines_;
};

TEST_F(TextOutputTest, LinesAreRecordedOnceAsTheyAreCompleted) {
  EXPECT_EQ(print(u"Boot0001: QX OS\r\nLoading"), EFI_SUCCESS);
  // "Loading" has no line end yet and is held back, so the next print can complete it and the line
  // is reported once, whole.
  EXPECT_EQ(lines_, std::vector<std::string>{"Boot0001: QX OS"});
  EXPECT_EQ(print(u"...\r\n"), EFI_SUCCESS);
  EXPECT_EQ(lines_, (std::vector<std::string>{"Boot0001: QX OS", "Loading..."}));
  // CR alone overwrites; a bare line feed keeps the column.
  print(u"abc\rX\n");
  EXPECT_EQ(lines_.back(), "Xbc");
  // X was written at column 0 and left the cursor at 1, which the line feed kept. The next text
  // starts there, hence the leading blank in " menu".
  EXPECT_EQ(out()->Mode->CursorColumn, 1);
  // Moving away from a row completes it too.
  print(u"menu");
  out()->SetCursorPosition(out(), 0, 10);
  EXPECT_EQ(lines_.back(), " menu");
  EXPECT_EQ(lines_.size(), 4u);
  EXPECT_EQ(screen_.text(), "Boot0001: QX OS\nLoading...\nXbc\n menu\n");
}

TEST_F(TextOutputTest, BackspaceWrapAndScroll) {
  print(u"ab\bc");
  // Backspace moves the cursor without erasing; it is the c that replaces the b.
  EXPECT_EQ(screen_.rowText(0), "ac");
  print(u"\b\b\b\bd");  // stops at column 0
  EXPECT_EQ(screen_.rowText(0), "dc");

  out()->ClearScreen(out());
  EXPECT_EQ(out()->Mode->CursorRow, 0);
  // With 80 columns, 80 characters fill row 0 and the other 5 wrap to row 1.
  print(std::u16string(85, u'x'));
  EXPECT_EQ(screen_.rowText(0), std::string(80, 'x'));
  EXPECT_EQ(screen_.rowText(1), "xxxxx");
  EXPECT_EQ(out()->Mode->CursorRow, 1);
  EXPECT_EQ(out()->Mode->CursorColumn, 5);

  out()->ClearScreen(out());
  for (int i = 0; i < 30; ++i) print(u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"\r\n");
  // 30 lines and the cursor's empty row on 25 rows: the first six scrolled off.
  EXPECT_EQ(screen_.rowText(0), "line G");
  // The last letter is 'A' + 29, the character ^, and it stands just above the cursor's empty row.
  EXPECT_EQ(screen_.rowText(23), "line ^");
  EXPECT_EQ(out()->Mode->CursorRow, 24);
}

TEST_F(TextOutputTest, ModesAttributesAndCursor) {
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(out()->QueryMode(out(), 0, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(columns, 80u);
  EXPECT_EQ(rows, 25u);
  EXPECT_EQ(out()->QueryMode(out(), 1, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(rows, 50u);
  // MaxMode is a count, so it is also the first number that is not a mode.
  EXPECT_EQ(out()->QueryMode(out(), out()->Mode->MaxMode, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out()->QueryMode(out(), 0, nullptr, &rows), EFI_INVALID_PARAMETER);

  print(u"x");
  EXPECT_EQ(out()->SetMode(out(), 1), EFI_SUCCESS);
  EXPECT_EQ(out()->Mode->Mode, 1);
  EXPECT_EQ(screen_.text(), "");  // a new mode starts blank
  EXPECT_EQ(out()->SetMode(out(), 99), EFI_UNSUPPORTED);
  EXPECT_EQ(out()->Mode->Mode, 1);
  // Mode 1 has 80 columns and 50 rows, so this is its last cell. The refused move after it leaves
  // the cursor where it was.
  EXPECT_EQ(out()->SetCursorPosition(out(), 79, 49), EFI_SUCCESS);
  EXPECT_EQ(out()->SetCursorPosition(out(), 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(out()->Mode->CursorColumn, 79);

  EXPECT_EQ(out()->SetAttribute(out(), EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  // The background sits above the four foreground bits: blue 1 and yellow 0xE give 0x1E.
  EXPECT_EQ(out()->Mode->Attribute, 0x1E);
  EXPECT_EQ(out()->SetAttribute(out(), 0x80), EFI_UNSUPPORTED);
  out()->SetCursorPosition(out(), 0, 0);
  print(u"a");
  EXPECT_EQ(screen_.attributeAt(0, 0), 0x1E);
  EXPECT_EQ(out()->EnableCursor(out(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(out()->Mode->CursorVisible, FALSE);

  // Reset restores the default colours and the home position but keeps the mode that was set.
  EXPECT_EQ(out()->Reset(out(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(out()->Mode->Attribute, EFI_LIGHTGRAY);
  EXPECT_EQ(out()->Mode->CursorRow, 0);
  EXPECT_EQ(out()->Mode->Mode, 1);
}

TEST_F(TextOutputTest, AttributeLayerListsTheRunsOfRowsThatAreNotPlain) {
  out()->SetCursorPosition(out(), 0, 8);
  out()->SetAttribute(out(), 0x4F);
  print(u"Warning");
  out()->SetAttribute(out(), 0x0F);
  print(u"!");
  out()->SetCursorPosition(out(), 78, 2);
  print(u"zz");
  // Rows come in screen order, not in writing order. A listed row is given in full, its plain 07
  // runs included, while rows that are wholly plain are left out.
  EXPECT_EQ(screen_.attributeText(), "2: 0-77=07 78-79=0F\n8: 0-6=4F 7-7=0F 8-79=07\n");
}

TEST_F(TextOutputTest, CharactersThatCannotBeShown) {
  EXPECT_EQ(out()->TestString(out(), u"Hello \u2500\u2588"), EFI_SUCCESS);
  EXPECT_EQ(out()->TestString(out(), u"bell\a"), EFI_UNSUPPORTED);
  // The literal is split because b would otherwise be read as another hex digit of the escape. The
  // control character is dropped and the rest is still printed, with a warning status.
  EXPECT_EQ(print(u"a\x01"
                  u"b"),
            EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(screen_.rowText(0), "ab");
  EXPECT_EQ(out()->OutputString(out(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out()->OutputString(nullptr, u"x"), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qx::host
