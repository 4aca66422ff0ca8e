// The unattended run in virtual time: the start window, windows across midnight, busy
// boards, skips and halts, the directory written back, and bad control files.
#include "autodial/auto_dial_run.h"

#include <gtest/gtest.h>

#include "directory/directory_test_support.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "serial/call_fixture.h"

namespace korvelt::testing {
namespace {

// The board answers as the test says; each call is noted with the time of day it began.
class ScriptedDialler : public Dialler {
 public:
  enum class Answer { kBusy, kConnect, kPortFails };
  explicit ScriptedDialler(FakeClock& clock) : clock_(clock) {}
  DialOutcome DialEntry(DirectoryEntry& entry, int, TagSet&) override {
    startedAt.push_back(clock_.SecondsSinceMidnight());
    Answer answer = answers.empty() ? fallback : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    if (answer == Answer::kBusy) {
      clock_.Advance(attemptMs);
      return {DialOutcome::Ending::kBusy, true};
    }
    if (answer == Answer::kPortFails) return {DialOutcome::Ending::kFailed, false};
    clock_.Advance(callMs);
    ++entry.calls;
    entry.totalTime += static_cast<int32_t>(callMs / 1000);
    if (afterCall) afterCall(entry);
    return {DialOutcome::Ending::kSessionRan, false};
  }
  std::vector<Answer> answers;
  Answer fallback = Answer::kConnect;
  int64_t attemptMs = 45 * 1000;
  int64_t callMs = 5 * 60 * 1000;
  std::function<void(DirectoryEntry&)> afterCall;
  std::vector<int> startedAt;

 private:
  FakeClock& clock_;
};

constexpr int At(int hour, int minute, int second = 0) { return hour * 3600 + minute * 60 + second; }

class AutoDialRunTest : public CallFixture {
 public:
  AutoDialRunTest()
      : dialler(platform.clock),
        context{ui, settings, callHost.line, callHost.report, dialler, names, directory, host},
        run(context) {
    platform.events.stepMs = 1000;
    settings.programPath = scratch.Path();
    names.SetAutoDial(scratch.File("NIGHT.AUT"));
    names.SetDirectory("KORVELT.PHN");
    board = NamedEntry("Demo Board", "127.0.0.1:2323");
    SetField(board.script, "DEMO");
    other = NamedEntry("Other Board", "127.0.0.1:2424");
    SetField(other.script, "OTHER");
    WriteDirectory(scratch.File("NIGHT.PHN"), {other, board});
  }
  AutoDialEntry Record(const DirectoryEntry& entry, int slot, int startH, int startM, int finishH, int finishM) {
    AutoDialEntry record;
    record.slot = static_cast<uint8_t>(slot);
    record.entry = entry;
    record.startHour = static_cast<uint8_t>(startH), record.startMinute = static_cast<uint8_t>(startM);
    record.finishHour = static_cast<uint8_t>(finishH), record.finishMinute = static_cast<uint8_t>(finishM);
    record.maxHours = 1, record.maxMinutes = 5;
    return record;
  }
  void WriteControl(AutoDialRecords records) {
    ASSERT_EQ(WriteControlFile(scratch.File("NIGHT.AUT"), records), ControlFileWrite::kOk);
  }
  void SetTime(int seconds) {
    platform.clock.SetDateTime(2026, 12, 21, seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  DirectoryList Directory() {
    DirectoryList list;
    list.fileName = scratch.File("NIGHT.PHN");
    LoadDirectory(list, host);
    return list;
  }

  TempDirectory scratch;
  ScriptedDialler dialler;
  FileNames names;
  DirectoryState directory;
  RecordingFileHost host;
  AutoDialContext context;
  AutoDialRun run;
  DirectoryEntry board, other;
};

TEST_F(AutoDialRunTest, StartsInsideTheTwentySecondsOrWaitsForTheNextDay) {
  struct Case {
    int reachedAt;
    int dialledAfterSeconds;  // from reaching the wait
  };
  for (Case c : {Case{At(1, 59, 50), 10}, Case{At(2, 0, 30), 24 * 3600 - 30}, Case{At(2, 0, 19), 0}}) {
    WriteControl({Record(board, 2, 2, 0, 3, 0)});
    SetTime(c.reachedAt);
    dialler.startedAt.clear();
    const int64_t before = platform.clock.MonotonicMs();
    const int waitsBefore = platform.events.waits;
    run.RunAutoDialler(RunOrigin::kCommandLine);
    ASSERT_EQ(dialler.startedAt.size(), 1u);
    EXPECT_GE(dialler.startedAt[0], At(2, 0)) << c.reachedAt;
    EXPECT_LT(dialler.startedAt[0], At(2, 0, 20)) << c.reachedAt;
    const int64_t waitedMs = platform.clock.MonotonicMs() - before - dialler.callMs;
    EXPECT_NEAR(waitedMs / 1000, c.dialledAfterSeconds, 1) << c.reachedAt;
    // The wait wakes about once a minute, not more: a day is some 1440 wake-ups.
    EXPECT_LE(platform.events.waits - waitsBefore, 2 + c.dialledAfterSeconds / 60 + 2);
    EXPECT_EQ(run.Outcomes()[0], AutoDialOutcome::kConnectedUpdated);
  }
}

TEST_F(AutoDialRunTest, BusyBoardsAreRedialledUntilTheFinishWindowEvenAcrossMidnight) {
  struct Case {
    int startH, finishH;
  };
  for (Case c : {Case{23, 1}, Case{5, 6}}) {
    WriteControl({Record(board, 2, c.startH, 0, c.finishH, 0)});
    SetTime(At(c.startH, 0) - 5);
    dialler.startedAt.clear();
    dialler.fallback = ScriptedDialler::Answer::kBusy;
    run.RunAutoDialler(RunOrigin::kCommandLine);
    EXPECT_EQ(run.Outcomes()[0], AutoDialOutcome::kDidNotConnect);
    const int returned = platform.clock.SecondsSinceMidnight();
    EXPECT_GE(returned, At(c.finishH, 0) - 59);
    EXPECT_LE(returned, At(c.finishH, 0) + 59);
    EXPECT_GT(dialler.startedAt.size(), 50u);
    EXPECT_EQ(run.ResultLines()[0], "Demo Board - Did not connect");
  }
}

TEST_F(AutoDialRunTest, OutcomesOfEachWayACallEnds) {
  AutoDialEntry noScript = Record(other, 1, 2, 0, 3, 0);
  noScript.entry.script.fill('\0');
  WriteControl({Record(board, 2, 2, 0, 3, 0), noScript, Record(other, 1, 3, 0, 4, 0)});
  SetTime(At(1, 59, 55));
  dialler.answers = {ScriptedDialler::Answer::kPortFails};
  TypeWhenShown(" Press any key to continue ", {keys::kEnter});
  run.RunAutoDialler(RunOrigin::kMenu);
  EXPECT_EQ(run.Outcomes()[0], AutoDialOutcome::kNoAttempt);
  EXPECT_EQ(run.Outcomes()[1], AutoDialOutcome::kNoScript);
  EXPECT_TRUE(Reported(7));
  EXPECT_EQ(run.Outcomes()[2], AutoDialOutcome::kConnectedUpdated);
  std::vector<std::string> lines = run.ResultLines();
  EXPECT_NE(lines[0].find(" - No attempt made to connect"), std::string::npos);
  EXPECT_NE(lines[1].find(" - Did not connect, no script file"), std::string::npos);
  EXPECT_EQ(lines[3], "(Blank entry)");
  EXPECT_TRUE(run.ShowedResults());
  EXPECT_TRUE(ScreenShows(" RESULTS OF AUTO DIALLER SESSION "));
}

TEST_F(AutoDialRunTest, TheSessionsVerdictBecomesTheOutcome) {
  struct Case {
    DialResult result;
    AutoDialOutcome outcome;
  };
  for (Case c : {Case{DialResult::kHalted, AutoDialOutcome::kScriptTimedOut},
                 Case{DialResult::kTimeExceeded, AutoDialOutcome::kTimeExceeded},
                 Case{DialResult::kNone, AutoDialOutcome::kConnectedUpdated}}) {
    WriteControl({Record(board, 2, 2, 0, 3, 0)});
    SetTime(At(1, 59, 55));
    dialler.afterCall = [&](DirectoryEntry&) { call.dialResult = c.result; };
    run.RunAutoDialler(RunOrigin::kCommandLine);
    EXPECT_EQ(run.Outcomes()[0], c.outcome);
  }
}

TEST_F(AutoDialRunTest, SpaceSkipsAndOnTheLastRecordNoTableIsShownEscHalts) {
  WriteControl({Record(board, 2, 2, 0, 3, 0), Record(other, 1, 4, 0, 5, 0)});
  SetTime(At(1, 0));
  TypeWhenShown("Demo Board", {' '});
  TypeWhenShown("Other Board", {' '});
  run.RunAutoDialler(RunOrigin::kMenu);
  EXPECT_FALSE(run.ShowedResults());
  EXPECT_TRUE(dialler.startedAt.empty());
  EXPECT_FALSE(call.autoDialActive);
  EXPECT_EQ(names.Get(FileName::kDirectory), "KORVELT.PHN");

  cues.clear();
  TypeWhenShown("Other Board", {keys::kEscape});
  WriteControl({Record(board, 2, 2, 0, 3, 0), Record(other, 1, 4, 0, 5, 0)});
  SetTime(At(1, 59, 55));
  EXPECT_EQ(run.RunAutoDialler(RunOrigin::kMenu), RunEnd::kFinished);
  EXPECT_EQ(dialler.startedAt.size(), 1u);
  EXPECT_FALSE(run.ShowedResults());
  EXPECT_EQ(Directory().Slot(2).calls, 0) << "a halt writes nothing back";
}

TEST_F(AutoDialRunTest, TheNotIdleBoxNamesTheSystemAndMovesEachMinute) {
  WriteControl({Record(board, 2, 2, 0, 3, 0)});
  SetTime(At(1, 58, 10));
  std::vector<std::string> clockRows;
  platform.events.onIdle = [&] {
    for (int row = 1; row <= 25; ++row) {
      std::string text = platform.screen.RowText(row);
      if (text.find("The current time is") != std::string::npos &&
          (clockRows.empty() || clockRows.back() != std::to_string(row) + text))
        clockRows.push_back(std::to_string(row) + text);
    }
  };
  run.RunAutoDialler(RunOrigin::kCommandLine);
  ASSERT_GE(clockRows.size(), 2u);
  EXPECT_NE(clockRows[0].find("The current time is 01:58"), std::string::npos);
  EXPECT_NE(clockRows[1].find("The current time is 01:59"), std::string::npos);
}

TEST_F(AutoDialRunTest, ARenamedAndMovedEntryIsFoundAndTheControlFileGetsItsSlot) {
  WriteControl({Record(board, 2, 2, 0, 3, 0), Record(other, 1, 2, 30, 3, 0)});
  DirectoryEntry renamed = board;
  SetField(renamed.name, "Demo Board Renamed");
  WriteDirectory(scratch.File("NIGHT.PHN"), {other, NamedEntry("Newcomer"), renamed});
  SetTime(At(1, 59, 55));
  run.RunAutoDialler(RunOrigin::kCommandLine);
  DirectoryList list = Directory();
  EXPECT_EQ(list.Slot(3).calls, 1);
  EXPECT_EQ(FieldValue(list.Slot(3).name), "Demo Board") << "the record's copy goes in";
  EXPECT_EQ(list.Slot(1).calls, 1);
  EXPECT_EQ(ReadControlFile(scratch.File("NIGHT.AUT")).records[0].slot, 3);
  EXPECT_EQ(run.Outcomes()[0], AutoDialOutcome::kConnectedUpdated);
}

TEST_F(AutoDialRunTest, AConnectedRecordWithoutItsEntryOrDirectoryIsNotUpdated) {
  for (bool removeDirectory : {false, true}) {
    WriteControl({Record(board, 2, 2, 0, 3, 0)});
    WriteDirectory(scratch.File("NIGHT.PHN"), {other});
    SetTime(At(1, 59, 55));
    if (removeDirectory)
      dialler.afterCall = [&](DirectoryEntry&) { std::filesystem::remove(scratch.File("NIGHT.PHN")); };
    run.RunAutoDialler(RunOrigin::kCommandLine);
    EXPECT_EQ(run.Outcomes()[0], AutoDialOutcome::kConnectedNotUpdated);
    EXPECT_NE(run.ResultLines()[0].find(" - Connected OK, directory not updated"), std::string::npos);
  }
}

TEST_F(AutoDialRunTest, AClockThatJumpsBackNeitherDialsTwiceNorWaitsADay) {
  WriteControl({Record(board, 2, 2, 0, 3, 0), Record(other, 1, 2, 30, 3, 0)});
  SetTime(At(1, 59, 55));
  bool jumped = false;
  dialler.afterCall = [&](DirectoryEntry&) {
    if (!jumped) SetTime(platform.clock.SecondsSinceMidnight() - 3600);
    jumped = true;
  };
  const int64_t before = platform.clock.MonotonicMs();
  run.RunAutoDialler(RunOrigin::kCommandLine);
  ASSERT_EQ(dialler.startedAt.size(), 2u);
  EXPECT_GE(dialler.startedAt[1], At(2, 30));
  EXPECT_LT(dialler.startedAt[1], At(2, 30, 20));
  EXPECT_LT(platform.clock.MonotonicMs() - before, 3 * 3600 * 1000LL);
}

TEST(AutoDialTiming, StartAndFinishWindows) {
  EXPECT_TRUE(AutoDialRun::StartReached(At(23, 59, 50), At(0, 0, 5), -1)) << "the 20 seconds cross midnight";
  EXPECT_FALSE(AutoDialRun::StartReached(At(2, 0), At(2, 0, 20), -1));
  EXPECT_TRUE(AutoDialRun::StartReached(At(2, 0), At(2, 0, 40), At(1, 59, 30))) << "a late wake-up";
  EXPECT_FALSE(AutoDialRun::StartReached(At(2, 0), At(3, 0), At(1, 59, 30))) << "a clock that jumped on";
  EXPECT_FALSE(AutoDialRun::StartReached(At(2, 0), At(1, 0), At(2, 0, 30))) << "a clock that jumped back";
  EXPECT_TRUE(AutoDialRun::NearFinish(At(1, 0), At(0, 59, 1)));
  EXPECT_TRUE(AutoDialRun::NearFinish(At(1, 0), At(1, 0, 59)));
  EXPECT_FALSE(AutoDialRun::NearFinish(At(1, 0), At(1, 1)));
  EXPECT_TRUE(AutoDialRun::NearFinish(0, At(23, 59, 30))) << "a finish at midnight";
}

TEST_F(AutoDialRunTest, MissingShortAndUnreadableControlFiles) {
  EXPECT_EQ(run.RunAutoDialler(RunOrigin::kMenu), RunEnd::kStopped);
  EXPECT_TRUE(Reported(27));
  run.RunAutoDialler(RunOrigin::kCommandLine);
  EXPECT_TRUE(Reported(1));
  for (size_t size : {0u, 589u}) {
    errors.clear();
    WriteBytes(scratch.File("NIGHT.AUT"), std::vector<uint8_t>(size, 1));
    EXPECT_EQ(run.RunAutoDialler(RunOrigin::kCommandLine), RunEnd::kStopped);
    EXPECT_TRUE(Reported(25));
    EXPECT_FALSE(std::filesystem::exists(scratch.File("NIGHT.AUT")));
  }
  EXPECT_TRUE(dialler.startedAt.empty());
}

TEST_F(AutoDialRunTest, AnImpossibleRecordIsLeftBlankAndTheOthersAreStillDialled) {
  WriteControl({Record(other, 1, 1, 0, 1, 30), Record(board, 2, 2, 0, 3, 0)});
  std::vector<uint8_t> bytes = *ReadWholeFile(scratch.File("NIGHT.AUT"));
  bytes[112] = 24;  // the first record starts at hour 24
  WriteBytes(scratch.File("NIGHT.AUT"), bytes);
  SetTime(At(1, 59, 55));
  TypeWhenShown(" 1 DAMAGED RECORD OF NIGHT.AUT LEFT BLANK ", {});
  run.RunAutoDialler(RunOrigin::kCommandLine);
  EXPECT_FALSE(Reported(25));
  EXPECT_TRUE(cues.back().done);
  EXPECT_TRUE(std::filesystem::exists(scratch.File("NIGHT.AUT")));
  EXPECT_TRUE(run.Records()[0].IsBlank());
  ASSERT_EQ(dialler.startedAt.size(), 1u);
  EXPECT_EQ(run.Outcomes()[1], AutoDialOutcome::kConnectedUpdated);
}

TEST_F(AutoDialRunTest, NoModemStopsTheRun) {
  WriteControl({Record(board, 2, 2, 0, 3, 0)});
  modem->dataSetReady = false;
  EXPECT_EQ(run.RunAutoDialler(RunOrigin::kCommandLine), RunEnd::kStopped);
  EXPECT_TRUE(Reported(10));
}

}  // namespace
}  // namespace korvelt::testing
