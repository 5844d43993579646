// The plain console: what a pipe or a file receives is what the screen
// would show once each line is done.
#include "platform/console.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lumren::platform {
namespace {

using lumren::testing::ConsoleCapture;

TEST(PlainConsole, WritesTheFinishedLineWithoutSequences) {
  ConsoleCapture capture;
  ASSERT_FALSE(ConsoleIsTerminal());
  ConsoleClearScreen();
  ConsoleSetCyan(Intensity::kHigh);
  ConsoleWrite("LUMREN");
  ConsoleSetCyan(Intensity::kLow);
  ConsoleWriteLine(" 0.991");
  ConsoleResetColour();
  ConsoleEndLine();
  EXPECT_EQ(capture.Text(), "LUMREN 0.991\n\n");
}

TEST(PlainConsole, CursorMovesActOnTheLineInProgress) {
  struct Row {
    const char* name;
    void (*draw)();
    const char* shown;
  } rows[] = {
      {"rubbed-out progress letters leave nothing",
       [] {
         ConsoleWrite("Checking FOO.ZIP ");
         ConsoleWrite("crc");
         for (int i = 0; i < 3; ++i) ConsoleRubOut();
       },
       "Checking FOO.ZIP \n"},
      {"backspace, blank, backspace leaves the blank",
       [] {
         ConsoleWrite("ab");
         ConsoleBackspace();
         ConsoleWrite(" ");
         ConsoleBackspace();
       },
       "a \n"},
      {"a rub-out inside the line blanks one character",
       [] {
         ConsoleWrite("abc");
         ConsoleBackspace();
         ConsoleRubOut();
       },
       "a c\n"},
      {"restore and clear keep only what replaced the text",
       [] {
         ConsoleWrite("Hatch: ");
         ConsoleSaveCursor();
         ConsoleWrite("to 1:2/3, 1:2/4");
         ConsoleRestoreCursor();
         ConsoleClearToEol();
         ConsoleWrite("done");
       },
       "Hatch: done\n"},
      {"column one overwrites from the start",
       [] {
         ConsoleWrite("12345");
         ConsoleColumnOne();
         ConsoleWrite("ab");
       },
       "ab345\n"},
      {"control characters in the text move the cursor", [] { ConsoleWrite("xyz\rA\b\bB"); },
       "Byz\n"},
      {"a backspace at the start stays in column one",
       [] {
         ConsoleBackspace();
         ConsoleRubOut();
         ConsoleWrite("a");
       },
       "a\n"},
  };
  for (const Row& r : rows) {
    ConsoleCapture capture;
    r.draw();
    ConsoleEndLine();
    EXPECT_EQ(capture.Text(), r.shown) << r.name;
  }
}

TEST(PlainConsole, NewLinesInTheTextEndLines) {
  ConsoleCapture capture;
  ConsoleWrite("one\ntwo");
  EXPECT_EQ(ConsolePendingLine(), "two");
  ConsoleEndLine();
  EXPECT_EQ(capture.Text(), "one\ntwo\n");
}

}  // namespace
}  // namespace lumren::platform
