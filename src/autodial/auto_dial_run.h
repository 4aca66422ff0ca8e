// The unattended run: the not-idle wait for each record's window, the dialling until it
// connects or the window closes, the directory's statistics written back, the results.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "autodial/control_file.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "serial/call_line.h"
#include "toolkit/ui.h"

namespace korvelt {

// What happened to each record, as the results table names it.
enum class AutoDialOutcome : uint8_t {
  kNoAttempt = 0,
  kConnectedUpdated = 1,
  kConnectedNotUpdated = 2,
  kScriptTimedOut = 3,
  kDidNotConnect = 4,
  kNoScript = 5,
  kTimeExceeded = 6,
};
std::string_view OutcomeText(AutoDialOutcome outcome);

enum class WaitResult : uint8_t { kHalt = 0, kSkip = 1, kDial = 2 };

// Where the run came from decides how it ends.
enum class RunOrigin : uint8_t { kMenu, kCommandLine };
enum class RunEnd : uint8_t {
  kStopped,   // stopped before dialling (no modem, control file missing or unreadable)
  kFinished,  // worked through the records, or was halted
};

// Everything the run reaches of the program.
struct AutoDialContext {
  Ui& ui;
  Settings& settings;
  CallLine line;
  ErrorReporter report;
  Dialler& dialler;
  FileNames& fileNames;
  DirectoryState& directory;
  DirectoryFileHost& files;
};

// A control file read with damaged records says so for a moment: those records are
// blank now, the others are kept.
void TellOfDamagedRecords(Ui& ui, const Colours& colours, const ControlFileContents& contents, const std::string& name);

class AutoDialRun {
 public:
  explicit AutoDialRun(AutoDialContext& context);

  // The run over the control file that fileNames names.
  RunEnd RunAutoDialler(RunOrigin origin);

  // The wait for the record's start: not-idle box moved each minute, SPACE skips, ESC halts.
  WaitResult WaitForStart(const AutoDialEntry& record);
  // The statistics of the run's calls written into the directory; renamed entries are
  // found by script and number.
  void UpdateDirectoryAfterRun();

  const AutoDialRecords& Records() const { return records_; }
  AutoDialRecords& Records() { return records_; }
  const std::array<AutoDialOutcome, kAutoDialRecords>& Outcomes() const { return outcomes_; }
  // The results table's lines, records 1..5.
  std::vector<std::string> ResultLines() const;
  // Set after a run that showed its results table.
  bool ShowedResults() const { return showedResults_; }
  // Whether `now` starts the record's call: inside the 20 seconds from its start, or past
  // the start since a look a moment ago (a late wake-up is not a day's wait).
  static bool StartReached(int start, int now, int previousLook);
  // Within 59 seconds of the finish, either side, across midnight too.
  static bool NearFinish(int finish, int now);

 private:
  bool ReadRecords(RunOrigin origin);
  bool ConfirmDirectory();
  void DialRecord(size_t index);
  void DrawNotIdle(const AutoDialEntry& record, const DateTime& now);
  void PickBoxPosition();
  void ShowResults(RunOrigin origin);
  bool ModemReady();
  void ReportError(ErrorNumber error, std::string_view text = {}) { context_.report(error, text); }

  AutoDialContext& context_;
  AutoDialRecords records_{};
  std::array<AutoDialOutcome, kAutoDialRecords> outcomes_{};
  WaitResult lastWait_ = WaitResult::kHalt;
  std::string savedFileName_;
  std::string runDirectory_;
  TagSet tags_{};
  std::minstd_rand random_;
  int boxColumn_ = 1, boxRow_ = 1;
  bool showedResults_ = false;
};

}  // namespace korvelt
