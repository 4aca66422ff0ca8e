// The numbered errors, and the way subsystems hand one to the reporter.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace korvelt {

// Each numbered error; its message is in the table in core/errors.cpp.
enum class ErrorNumber : uint8_t {
  kFatal = 1,
  kScriptTimeOut = 2,
  kCannotWriteDirectory = 3,
  kNoConnectString = 4,
  kAutoDialDirectoryEmpty = 5,
  kAutoDialScriptTimeOut = 6,
  kNoScriptFile = 7,
  kAutoDialNoData = 8,
  kCannotCreatePath = 9,
  kNoModem = 10,
  kCannotUpload = 11,
  kCannotDownload = 12,
  kScriptCannotDelete = 13,
  kCannotCreateMacroFile = 14,
  kTextFileMissing = 15,
  kSpeedTooLow = 16,
  kCannotInitialisePort = 17,
  kCannotOpen = 18,
  kCannotCreate = 19,
  kCannotAppend = 20,
  kCannotClose = 21,
  kScriptLost = 22,
  kMacroFileUnreadable = 23,
  kCannotDelete = 24,
  kCannotReadFrom = 25,
  kCannotWrite = 26,
  kNoAutoDialControlFile = 27,
  kProgramPathWrong = 28,
  kPathMissing = 29,
  kAutoDialTimeExceeded = 30,
  kNotFound = 31,
  kNoModemReply = 32,
  kModemErrorString = 33,
  kScriptLabelMissing = 34,
  kPrinterOutOfPaper = 35,
  kPrinterOffLine = 36,
  kPrinterBusy = 37,
  kPrinterUnknown = 38,
  kCannotRename = 39,
  kCannotCopy = 40,
  kCannotMakeDirectory = 41,
  kCannotRemoveDirectory = 42,
  kCannotChainScript = 43,
  kFileListMissing = 44,
  kRawLogMissing = 45,
  kDownloadDirectoryMissing = 46,
  kScriptNoLabel = 47,
  kScriptNoDosStop = 48,
  kScriptNoWend = 49,
  kScriptNoThen = 50,
  kScriptNoElseEndiff = 51,
  kScriptNoEndiff = 52,
  kHostKeyChanged = 53,
  kLuaScriptError = 54,
  kLuaScriptRunaway = 55,
  kLuaScriptMemory = 56,
};

// The number shown in the message and written to the error file.
constexpr int NumberOf(ErrorNumber error) { return static_cast<int>(error); }

// Reports a numbered error with its text parameter (possibly empty).
using ErrorReporter = std::function<void(ErrorNumber error, std::string_view text)>;

}  // namespace korvelt
