// The unattended run: the not-idle wait for each record's window, the dialling until it
// connects or the window closes, the directory's statistics written back, the results.
#include "autodial/auto_dial_run.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "toolkit/box.h"

namespace korvelt {

namespace {

constexpr int kStartWindowSeconds = 20;
constexpr int kFinishMarginSeconds = 59;
// A later look than this after the previous one is a clock that jumped, not a late wake.
constexpr int kLateWakeSeconds = 120;
constexpr int kBoxWidth = 58, kBoxHeight = 7;
constexpr int kBoxRowSpread = 16, kBoxColumnSpread = 20;
// DialEntry returning sooner than this is not dialled again before this time.
constexpr int kMinimumAttemptMs = 1000;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int kDamagedNoteSeconds = 3;

std::string NameWithoutNuls(const DirectoryEntry& entry) { return FieldValue(entry.name); }

std::string NameWithoutTrailingNuls(const DirectoryEntry& entry) {
  std::string name = FieldText(entry.name);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

bool SameScriptAndNumber(const DirectoryEntry& a, const DirectoryEntry& b) {
  return a.script == b.script && a.number == b.number;
}

}  // namespace

void TellOfDamagedRecords(Ui& ui, const Colours& colours, const ControlFileContents& contents,
                          const std::string& name) {
  const int count = contents.damagedRecords;
  if (count == 0) return;
  std::string text = " " + std::to_string(count) + (count == 1 ? " DAMAGED RECORD" : " DAMAGED RECORDS") + " OF " +
                     FileNameOf(name) + " LEFT BLANK ";
  ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, text, kDamagedNoteSeconds);
}

std::string_view OutcomeText(AutoDialOutcome outcome) {
  switch (outcome) {
    case AutoDialOutcome::kNoAttempt: return " - No attempt made to connect";
    case AutoDialOutcome::kConnectedUpdated: return " - Connected OK, directory updated";
    case AutoDialOutcome::kConnectedNotUpdated: return " - Connected OK, directory not updated";
    case AutoDialOutcome::kScriptTimedOut: return " - Connected OK but script timed out";
    case AutoDialOutcome::kDidNotConnect: return " - Did not connect";
    case AutoDialOutcome::kNoScript: return " - Did not connect, no script file";
    case AutoDialOutcome::kTimeExceeded: return " - Connected OK but max. time exceeded";
  }
  return {};
}

AutoDialRun::AutoDialRun(AutoDialContext& context)
    : context_(context), random_(static_cast<unsigned>(context.line.platform.GetClock().MonotonicMs())) {}

bool AutoDialRun::StartReached(int start, int now, int previousLook) {
  if (SecondsForward(start, now) < kStartWindowSeconds) return true;
  if (previousLook < 0) return false;
  int sinceLook = SecondsForward(previousLook, now);
  return sinceLook <= kLateWakeSeconds && SecondsForward(previousLook, start) <= sinceLook;
}

bool AutoDialRun::NearFinish(int finish, int now) {
  return SecondsForward(finish, now) <= kFinishMarginSeconds || SecondsForward(now, finish) <= kFinishMarginSeconds;
}

bool AutoDialRun::ModemReady() {
  const Settings& settings = context_.settings;
  SerialPort& port = context_.line.port;
  if (port.ModemReady(settings.portNumber)) return true;
  // The modem's lines are read on an open port: it is opened at the default settings
  // (DialEntry opens it again with the entry's).
  port.OpenPortWithFifo(settings.portNumber, settings.defaultBaud, settings.defaultParity, settings.defaultDataBits,
                        settings.defaultStopBits);
  return port.ModemReady(settings.portNumber);
}

RunEnd AutoDialRun::RunAutoDialler(RunOrigin origin) {
  outcomes_.fill(AutoDialOutcome::kNoAttempt);
  lastWait_ = WaitResult::kHalt;
  showedResults_ = false;
  context_.directory.scriptOverwriteMode = false;
  if (!ModemReady()) {
    ReportError(ErrorNumber::kNoModem, std::to_string(context_.settings.portNumber));
    return RunEnd::kStopped;
  }
  if (!ReadRecords(origin)) return RunEnd::kStopped;
  FileNames& names = context_.fileNames;
  savedFileName_ = names.Get(FileName::kDirectory);
  runDirectory_ = WithExtension(names.Get(FileName::kAutoDial), ".PHN");
  names.SetDirectory(runDirectory_);
  if (!ConfirmDirectory()) ReportError(ErrorNumber::kFatal, " AUTO DIALLING TERMINATED - DIRECTORY NOT FOUND! ");
  CallState& call = context_.line.call;
  for (size_t j = 0; j < kAutoDialRecords; ++j) {
    const AutoDialEntry& record = records_[j];
    if (record.IsBlank()) continue;
    call.currentCall = record.entry;
    call.autoDialMaxSeconds = record.MaxCallSeconds();
    if (record.entry.script[0] == '\0') {
      ReportError(ErrorNumber::kNoScriptFile, NameWithoutNuls(record.entry));
      outcomes_[j] = AutoDialOutcome::kNoScript;
      continue;
    }
    lastWait_ = WaitForStart(record);
    context_.ui.FlushKeyboard();
    tags_.fill(false);
    if (lastWait_ == WaitResult::kHalt) return RunEnd::kFinished;
    if (lastWait_ == WaitResult::kSkip) continue;
    DialRecord(j);
  }
  UpdateDirectoryAfterRun();
  if (lastWait_ == WaitResult::kDial && call.autoDialActive) {
    ShowResults(origin);
    return RunEnd::kFinished;
  }
  names.SetDirectory(savedFileName_);
  return RunEnd::kFinished;
}

bool AutoDialRun::ReadRecords(RunOrigin origin) {
  const std::string name = context_.fileNames.Get(FileName::kAutoDial);
  if (!FileExists(name)) {
    if (origin == RunOrigin::kCommandLine)
      ReportError(ErrorNumber::kFatal, " CANNOT AUTO DIAL AS CONTROL FILE DOES NOT EXIST! ");
    ReportError(ErrorNumber::kNoAutoDialControlFile, name);
    return false;
  }
  ControlFileContents contents = ReadControlFile(name);
  if (contents.status == ControlFileStatus::kCannotOpen) {
    ReportError(ErrorNumber::kCannotOpen, name);
    return false;
  }
  if (contents.status == ControlFileStatus::kUnreadable) {
    std::remove(name.c_str());
    ReportError(ErrorNumber::kCannotReadFrom, name);
    return false;
  }
  TellOfDamagedRecords(context_.ui, context_.settings.colours, contents, name);
  records_ = contents.records;
  return true;
}

bool AutoDialRun::ConfirmDirectory() {
  if (FileExists(runDirectory_)) return true;
  int key = context_.ui.OneKeyBox(25, 13, " SPECIFIED DIRECTORY NOT FOUND - CONTINUE WITH AUTO DIALLER? (Y/N) ",
                                  context_.settings.colours.Bar(), context_.settings.colours.boxStyle);
  return key != 'N' && key != 'n';
}

void AutoDialRun::DialRecord(size_t index) {
  CallState& call = context_.line.call;
  Clock& clock = context_.line.platform.GetClock();
  const int finish = records_[index].FinishSeconds();
  const uint16_t callsBefore = call.currentCall.calls;
  bool redialFlag = true;
  bool nearFinish = false;
  call.dialResult = DialResult::kNone;
  do {
    int64_t attemptStart = clock.MonotonicMs();
    redialFlag = context_.dialler.DialEntry(call.currentCall, static_cast<int>(index) + 1, tags_).dialAgain;
    nearFinish = NearFinish(finish, clock.SecondsSinceMidnight());
    // A dialler that gives up at once (a port that will not open) is not hammered.
    int64_t took = clock.MonotonicMs() - attemptStart;
    if (redialFlag && !nearFinish && took < kMinimumAttemptMs)
      context_.line.platform.Events().Delay(static_cast<int>(kMinimumAttemptMs - took));
  } while (redialFlag && !nearFinish);
  if (nearFinish && redialFlag) outcomes_[index] = AutoDialOutcome::kDidNotConnect;
  const bool connected = call.currentCall.calls != callsBefore;
  if (!redialFlag && connected && call.dialResult != DialResult::kFailed) {
    records_[index].entry = call.currentCall;
    outcomes_[index] = AutoDialOutcome::kConnectedUpdated;
  }
  if (call.dialResult == DialResult::kHalted) outcomes_[index] = AutoDialOutcome::kScriptTimedOut;
  if (call.dialResult == DialResult::kTimeExceeded) outcomes_[index] = AutoDialOutcome::kTimeExceeded;
}

void AutoDialRun::PickBoxPosition() {
  boxRow_ = 1 + static_cast<int>(random_() % (kBoxRowSpread + 1));
  boxColumn_ = 1 + static_cast<int>(random_() % (kBoxColumnSpread + 1));
}

void AutoDialRun::DrawNotIdle(const AutoDialEntry& record, const DateTime& now) {
  ScreenBuffer& screen = context_.ui.Screen();
  const Colours& colours = context_.settings.colours;
  const uint8_t bar = colours.Bar();
  const int left = boxColumn_, top = boxRow_, right = boxColumn_ + kBoxWidth;
  screen.Clear();
  DrawFilledBox(screen, left, top, right, top + kBoxHeight, bar, colours.boxStyle);
  auto centred = [&](int row, const std::string& text, uint8_t attribute) {
    int inside = right - left - 1;
    int column = left + 1 + (inside - static_cast<int>(text.size())) / 2;
    screen.WriteText(column < left + 1 ? left + 1 : column, row, text.substr(0, static_cast<size_t>(inside)),
                     attribute);
  };
  centred(top + 1, "THIS COMPUTER IS NOT IDLE!", static_cast<uint8_t>(bar ^ kBlinkBit));
  centred(top + 2, "IT IS IN KORVELT AUTO DIAL MODE AND WILL CONNECT TO", bar);
  centred(top + 3, NameWithoutNuls(context_.line.call.currentCall), bar);
  centred(top + 4, "AT " + TwoDigitTime(record.startHour, record.startMinute), bar);
  centred(top + 5, "The current time is " + TwoDigitTime(now.hour, now.minute), bar);
  centred(top + 6, "PRESS ESC TO HALT, SPACE TO SKIP QUEUE TO NEXT ENTRY", bar);
}

WaitResult AutoDialRun::WaitForStart(const AutoDialEntry& record) {
  CallState& call = context_.line.call;
  Clock& clock = context_.line.platform.GetClock();
  EventLoop& events = context_.line.platform.Events();
  KeySource& keys = context_.ui.Keys();
  call.autoDialActive = true;
  context_.ui.FlushKeyboard();
  PickBoxPosition();
  const int start = record.StartSeconds();
  int drawnMinute = -1;
  int previousLook = -1;
  for (;;) {
    DateTime now = clock.Now();
    const int nowSeconds = now.SecondsSinceMidnight();
    const int minuteOfDay = nowSeconds / 60;
    if (minuteOfDay != drawnMinute) {
      DrawNotIdle(record, now);
      drawnMinute = minuteOfDay;
      PickBoxPosition();
    }
    if (!ModemReady()) {
      ReportError(ErrorNumber::kNoModem, std::to_string(context_.settings.portNumber));
      context_.fileNames.SetDirectory(savedFileName_);
      return WaitResult::kHalt;
    }
    while (keys.KeyAvailable()) {
      int key = keys.ReadKey();
      if (key == ' ') {
        call.autoDialActive = false;
        return WaitResult::kSkip;
      }
      if (key == keys::kEscape) {
        context_.fileNames.SetDirectory(savedFileName_);
        return WaitResult::kHalt;
      }
    }
    if (StartReached(start, nowSeconds, previousLook)) return WaitResult::kDial;
    previousLook = nowSeconds;
    // Wake at the next minute (to redraw) or at the start, whichever comes first; keys
    // and signals end the wait sooner.
    int untilMinute = 60 - now.second;
    int untilStart = SecondsForward(nowSeconds, start);
    int seconds = untilStart > 0 && untilStart < untilMinute ? untilStart : untilMinute;
    events.WaitForEvent(seconds * 1000);
    events.LeaveIfTerminationRequested();
  }
}

void AutoDialRun::UpdateDirectoryAfterRun() {
  DirectoryList& list = context_.directory.list;
  list.fileName = runDirectory_;
  if (!FileExists(runDirectory_)) {
    // The directory is gone: the statistics have nowhere to go, and the table says so.
    for (AutoDialOutcome& outcome : outcomes_)
      if (outcome == AutoDialOutcome::kConnectedUpdated) outcome = AutoDialOutcome::kConnectedNotUpdated;
    return;
  }
  LoadDirectory(list, context_.files);
  bool slotChanged = false;
  for (size_t j = 0; j < kAutoDialRecords; ++j) {
    AutoDialEntry& record = records_[j];
    if (record.IsBlank()) continue;
    const DirectoryEntry& copy = record.entry;
    if (record.slot <= list.count) {
      DirectoryEntry& held = list.Slot(record.slot);
      if (SameScriptAndNumber(held, copy) && held.name == copy.name) {
        held = copy;
        continue;
      }
    }
    bool found = false;
    for (int slot = list.count; slot >= 1 && !found; --slot) {
      if (!SameScriptAndNumber(list.Slot(slot), copy)) continue;
      list.Slot(slot) = copy;
      slotChanged = slotChanged || record.slot != slot;
      record.slot = static_cast<uint8_t>(slot);
      found = true;
    }
    if (!found && outcomes_[j] == AutoDialOutcome::kConnectedUpdated)
      outcomes_[j] = AutoDialOutcome::kConnectedNotUpdated;
  }
  SaveDirectory(list, context_.files);
  if (!slotChanged) return;
  const std::string name = context_.fileNames.Get(FileName::kAutoDial);
  ControlFileWrite written = WriteControlFile(name, records_);
  if (written == ControlFileWrite::kCannotCreate) ReportError(ErrorNumber::kCannotCreate, name);
  if (written == ControlFileWrite::kCannotClose) ReportError(ErrorNumber::kCannotClose, name);
}

std::vector<std::string> AutoDialRun::ResultLines() const {
  std::vector<std::string> lines;
  for (size_t j = 0; j < kAutoDialRecords; ++j) {
    std::string name = NameWithoutTrailingNuls(records_[j].entry);
    lines.push_back(name.empty() ? std::string("(Blank entry)")
                                 : NulsAsBlanks(name) + std::string(OutcomeText(outcomes_[j])));
  }
  return lines;
}

void AutoDialRun::ShowResults(RunOrigin origin) {
  ScreenBuffer& screen = context_.ui.Screen();
  const Colours& colours = context_.settings.colours;
  const uint8_t advisory = colours.Advisory();
  screen.Clear();
  DrawFilledBox(screen, 5, 9, 75, 15, advisory, colours.boxStyle);
  DrawBoxTitle(screen, 5, 9, 75, " RESULTS OF AUTO DIALLER SESSION ", advisory, colours.boxStyle);
  std::vector<std::string> lines = ResultLines();
  for (size_t j = 0; j < lines.size(); ++j)
    screen.WriteText(9, 10 + static_cast<int>(j), lines[j].substr(0, 66), advisory);
  showedResults_ = true;
  if (origin == RunOrigin::kCommandLine) return;
  context_.ui.StatusMessage(" Press any key to continue ");
  context_.ui.ReadKey();
}

}  // namespace korvelt
