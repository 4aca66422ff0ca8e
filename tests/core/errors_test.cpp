// Error messages and the lines of the error file.
#include <gtest/gtest.h>

#include "core/errors.h"

namespace korvelt {
namespace {

DateTime At(int hour, int minute, int second) {
  DateTime t;
  t.year = 1992;
  t.month = 12;
  t.day = 20;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

TEST(ErrorMessages, ParameterIsUpperCasedAndKeepsItsOwnMarks) {
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kCannotCreate, "CONFIGURATION FILE!"),
            " ERROR #19 - CANNOT CREATE CONFIGURATION FILE!! ");
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kCannotInitialisePort, "2"), " ERROR #17 - CANNOT INITIALISE PORT COM2! ");
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kFatal, "cannot create directory! "),
            " FATAL ERROR - CANNOT CREATE DIRECTORY! ");
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kCannotCreateMacroFile, ""),
            " ERROR #14 - CANNOT CREATE - \"KORVELT.MAC\" MACRO FILE ");
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kCannotDownload, "file.zip", 5),
            " ERROR #12 - COULD NOT DOWNLOAD FILE.ZIP - DOS ERROR 5 ");
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kScriptLabelMissing, "start"),
            " ERROR #34 - LABEL'START' NOT FOUND IN SCRIPT! ABORTING! ");
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kNoConnectString, "ignored"), " ERROR #4 - NO CONNECT STRING RECEIVED! ");
  // A Linux path is named as it is: an upper-cased one would name a file that is not there.
  EXPECT_EQ(ComposeErrorMessage(ErrorNumber::kTextFileMissing, "/home/jane/Upload/notes.txt"),
            " ERROR #15 - TEXT FILE /home/jane/Upload/notes.txt DOES NOT EXIST! ");
}

TEST(ErrorMessages, CutAtEightyCharacters) {
  std::string message = ComposeErrorMessage(ErrorNumber::kNotFound, std::string(100, 'x'));
  EXPECT_EQ(message.size(), 80u);
  EXPECT_EQ(message.substr(0, 13), " ERROR #31 - ");
}

TEST(ErrorFile, TimeFieldIsFifteenWideOnTheTwelveHourClock) {
  struct Case {
    int hour, minute, second;
    const char* field;
  } cases[] = {{13, 5, 9, "   1:05:09 p.m."},
               {9, 5, 9, "   9:05:09 a.m."},
               {12, 0, 0, "  12:00:00 p.m."},
               {0, 0, 1, "   0:00:01 a.m."},
               {23, 59, 59, "  11:59:59 p.m."}};
  for (const auto& c : cases) {
    std::string line = ErrorFileLine(At(c.hour, c.minute, c.second), " ERROR #4 - NO CONNECT STRING RECEIVED! ");
    EXPECT_EQ(line, std::string("December 20, 1992") + c.field + " ERROR #4 - NO CONNECT STRING RECEIVED! \r\n");
  }
}

TEST(ErrorFile, ShortMessagesAreRightAlignedInTwentyFive) {
  EXPECT_EQ(ErrorFileLine(At(9, 5, 9), "X"), "December 20, 1992   9:05:09 a.m." + std::string(24, ' ') + "X\r\n");
}

}  // namespace
}  // namespace korvelt
