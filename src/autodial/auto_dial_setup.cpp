// The auto dialler menu and the screens that build and edit a control file: the
// directory picker, the tagging of up to five entries, the record list and the time form.
#include "autodial/auto_dial_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/text.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"
#include "toolkit/pick_list.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

namespace {

constexpr size_t kMenuFileLimit = 12;
constexpr size_t kRecordItemWidth = 54;
constexpr int kTimeFields = 6;
constexpr uint8_t kShortestMaxMinutes = 5;
constexpr const char* kBar = "\xB3";

bool IsYes(int key) { return key == 'Y' || key == 'y'; }

// Reads keys through another source and redraws the time of day while it waits.
class ClockDrawingKeys : public KeySource {
 public:
  ClockDrawingKeys(KeySource& inner, Platform& platform, std::function<void()> draw)
      : inner_(inner), platform_(platform), draw_(std::move(draw)) {}
  int ReadKey() override {
    EventLoop& events = platform_.Events();
    while (!inner_.KeyAvailable()) {
      draw_();
      events.WaitForEvent(1000);
      events.LeaveIfTerminationRequested();
    }
    return inner_.ReadKey();
  }
  bool KeyAvailable() override { return inner_.KeyAvailable(); }
  void FlushKeyboard() override { inner_.FlushKeyboard(); }
  bool PlayMacroKey(int key) override { return inner_.PlayMacroKey(key); }

 private:
  KeySource& inner_;
  Platform& platform_;
  std::function<void()> draw_;
};

// Puts the Ui's key source back when the scope ends.
class KeySourceScope {
 public:
  KeySourceScope(Ui& ui, KeySource& keys) : ui_(ui), previous_(ui.Keys()) { ui.SetKeySource(keys); }
  ~KeySourceScope() { ui_.SetKeySource(previous_); }

 private:
  Ui& ui_;
  KeySource& previous_;
};

std::string TwoDigits(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

int AutoDialSetUp::ReadOneKey() { return context_.ui.ReadKey(); }

void AutoDialSetUp::AutoDialMenu() {
  Ui& ui = context_.ui;
  const std::string& programPath = context_.settings.programPath;
  int highlight = 0;
  for (;;) {
    std::vector<std::string> files = ListMatching(programPath.empty() ? "." : programPath, "*.AUT");
    if (files.size() > kMenuFileLimit) files.resize(kMenuFileLimit);
    PickMenu menu;
    menu.heading = "AUTO DIALLER MENU";
    menu.topics.push_back(
        {" Set Up Auto Dialler Control File ", "Create an auto dialler control file from dialling directory "});
    for (const std::string& file : files)
      menu.topics.push_back({" Auto Dial Using " + UpperNamePart(file).substr(0, 8) + " Directory ",
                             "Execute an autodialler control file"});
    menu.topics.push_back({" EXIT ", "Return to main KORVELT menu"});
    ui.TitleLine();
    int choice = RunPickMenu(ui, menu, highlight);
    if (choice < 0 || choice == static_cast<int>(menu.topics.size()) - 1) break;
    highlight = choice;
    if (choice == 0) {
      SetUpControlFile();
    } else {
      // Run from where the menu found it, whatever the current directory.
      context_.fileNames.SetAutoDial(programPath + files[static_cast<size_t>(choice - 1)]);
      run_();
    }
  }
  context_.line.call.autoDialActive = false;
}

void AutoDialSetUp::ShowListTexts() {
  ScreenBuffer& screen = context_.ui.Screen();
  const Colours& colours = context_.settings.colours;
  const uint8_t advisory = colours.Advisory();
  DrawFilledBox(screen, 5, 5, 75, 10, advisory, colours.boxStyle);
  const char* lines[] = {"In order to create an Auto Dialler control file, KORVELT must",
                         "know from which dialling directory your entries are to be made.",
                         "Please select the directory from which the control file is to be", "constructed."};
  for (int i = 0; i < 4; ++i) screen.WriteText(10, 6 + i, lines[i], advisory);
  screen.WriteCentred(24, " Select directory from which the auto dialler control file is constructed ", advisory);
}

bool AutoDialSetUp::ChooseDirectory() {
  Ui& ui = context_.ui;
  ScreenBuffer& screen = ui.Screen();
  const std::string& programPath = context_.settings.programPath;
  for (;;) {
    screen.Clear();
    screen.WriteCentred(1, std::string(kProductTitle), context_.settings.colours.Header());
    ShowListTexts();
    std::optional<std::string> chosen = PickFile(ui, " DIRECTORIES ", programPath, "*.PHN");
    if (!chosen) return false;
    DirectoryList& list = context_.directory.list;
    list.fileName = *chosen;
    context_.fileNames.SetDirectory(*chosen);
    LoadDirectory(list, context_.files);
    if (!list.Slot(1).IsBlank()) return true;
    ReportError(ErrorNumber::kAutoDialDirectoryEmpty, UpperNamePart(*chosen));
  }
}

void AutoDialSetUp::SetUpControlFile() {
  FileNames& names = context_.fileNames;
  const std::string savedFileName = names.Get(FileName::kDirectory);
  const std::string savedListName = context_.directory.list.fileName;
  struct Restore {
    AutoDialSetUp& setUp;
    const std::string& fileName;
    const std::string& listName;
    ~Restore() {
      setUp.context_.fileNames.SetDirectory(fileName);
      setUp.context_.directory.list.fileName = listName;
    }
  } restore{*this, savedFileName, savedListName};
  if (!ChooseDirectory()) return;
  ScreenBuffer& screen = context_.ui.Screen();
  screen.Fill(5, 5, 75, 10, ' ', kWhiteOnBlack);
  screen.ClearRow(24);
  const std::string controlName = WithExtension(context_.directory.list.fileName, ".AUT");
  records_ = AutoDialRecords{};
  if (FileExists(controlName)) {
    if (!LoadControlFile(controlName)) return;
  } else if (!BuildFromDirectory()) {
    return;
  }
  EditControlFile(records_, controlName);
}

bool AutoDialSetUp::LoadControlFile(const std::string& name) {
  ControlFileContents contents = ReadControlFile(name);
  if (contents.status == ControlFileStatus::kCannotOpen) {
    ReportError(ErrorNumber::kCannotOpen, name);
    return false;
  }
  if (contents.status == ControlFileStatus::kUnreadable) {
    ReportError(ErrorNumber::kCannotReadFrom, name);
    std::remove(name.c_str());
    context_.line.call.autoDialActive = false;
    return false;
  }
  TellOfDamagedRecords(context_.ui, context_.settings.colours, contents, name);
  records_ = contents.records;
  return true;
}

PickListSpec AutoDialSetUp::DirectoryPickList(int column, int row, int width, int rows) const {
  const DirectoryList& list = context_.directory.list;
  PickListSpec spec;
  spec.column = column;
  spec.row = row;
  spec.width = width;
  spec.rows = rows;
  for (int slot = 1; slot <= list.count; ++slot)
    spec.items.push_back(
        NulsAsBlanks(FieldText(list.Slot(slot).name) + kBar + " " + FieldText(list.Slot(slot).number)));
  return spec;
}

bool AutoDialSetUp::BuildFromDirectory() {
  Ui& ui = context_.ui;
  ScreenBuffer& screen = ui.Screen();
  const Colours& colours = context_.settings.colours;
  const DirectoryList& list = context_.directory.list;
  std::vector<bool> tags(static_cast<size_t>(list.count), false);
  for (;;) {
    screen.WriteCentred(5, "AUTO DIALLER CONTROL FILE CONSTRUCTION", colours.Header());
    const char* help[] = {" You have selected a directory for which no auto dialler control file  ",
                          " exists. Using the space bar, select up to five entries to be included ",
                          " in the control file. Press return when all selections are complete or ",
                          " press the escape key to abort this process. "};
    for (int i = 0; i < 4; ++i) screen.WriteCentred(20 + i, help[i], colours.Advisory());
    PickListSpec spec = DirectoryPickList(12, 7, 52, 10);
    spec.tagging = true;
    PickListResult result = RunPickList(ui, spec, 0, &tags);
    if (result.index < 0) {
      int key = ui.OneKeyBox(25, 13, " Abandon autodialler? (Y/N) ", colours.Bar(), colours.boxStyle);
      if (key == 'N' || key == 'n' || key == keys::kEscape) continue;
      return false;
    }
    tags[static_cast<size_t>(result.index)] = true;
    screen.Fill(1, 3, ScreenBuffer::kColumns, ScreenBuffer::kRows, ' ', kWhiteOnBlack);
    records_ = AutoDialRecords{};
    size_t taken = 0;
    bool repeat = false;
    for (int slot = 1; slot <= list.count && taken < kAutoDialRecords; ++slot) {
      if (!tags[static_cast<size_t>(slot - 1)]) continue;
      const DirectoryEntry& entry = list.Slot(slot);
      if (entry.script[0] == '\0') {
        ReportError(ErrorNumber::kNoScriptFile, FieldValue(entry.name));
        tags[static_cast<size_t>(slot - 1)] = false;
        repeat = true;
        continue;
      }
      records_[taken].slot = static_cast<uint8_t>(slot);
      records_[taken].entry = entry;
      ++taken;
    }
    if (!repeat) return true;
    records_ = AutoDialRecords{};
  }
}

std::string AutoDialSetUp::RecordItem(const AutoDialEntry& record) const {
  if (record.entry.IsBlank()) {
    std::string blank = "<BLANK ENTRY>";
    blank.resize(kRecordItemWidth, ' ');
    return blank;
  }
  std::string item = NulsAsBlanks(FieldText(record.entry.name));
  item += "   " + TwoDigitTime(record.startHour, record.startMinute);
  item += "   " + TwoDigitTime(record.finishHour, record.finishMinute);
  item += "   " + TwoDigitTime(record.maxHours, record.maxMinutes);
  item.resize(kRecordItemWidth, ' ');
  return item;
}

void AutoDialSetUp::EditControlFile(AutoDialRecords& records, const std::string& controlFileName) {
  Ui& ui = context_.ui;
  ScreenBuffer& screen = ui.Screen();
  const Colours& colours = context_.settings.colours;
  const uint8_t heading = MakeAttribute(colours.barForeground, kBlack);
  int highlight = 0;
  for (;;) {
    screen.Fill(1, 3, ScreenBuffer::kColumns, ScreenBuffer::kRows, ' ', kWhiteOnBlack);
    screen.WriteCentred(3, UpperNamePart(context_.directory.list.fileName) + " AUTO DIALLER CONTROL FILE SET UP",
                        heading);
    screen.WriteText(12, 5, "Remote System                    Start   Stop    Max. ", heading);
    screen.WriteCentred(17, " Select which entry you wish to edit. DEL deletes an entry, ", colours.Advisory());
    screen.WriteCentred(18, " RETURN selects an entry and ESC quits. ", colours.Advisory());
    PickListSpec spec;
    spec.column = 8;
    spec.row = 6;
    spec.width = static_cast<int>(kRecordItemWidth);
    spec.rows = static_cast<int>(kAutoDialRecords);
    for (const AutoDialEntry& record : records) spec.items.push_back(RecordItem(record));
    spec.extraExitKeys = {keys::kDelete};
    PickListResult result = RunPickList(ui, spec, highlight);
    if (result.index >= 0) highlight = result.index;
    if (result.index >= 0 && result.lastKey == keys::kDelete) {
      if (records[static_cast<size_t>(result.index)].entry.IsBlank()) continue;
      ui.StatusMessage(" Delete this entry - are you sure? (Y/N)");
      if (IsYes(ReadOneKey())) RemoveRecord(records, static_cast<size_t>(result.index));
      ui.ClearStatusLine();
      continue;
    }
    if (result.index >= 0) {
      EditAutoDialEntry(records, result.index + 1);
      continue;
    }
    ui.StatusMessage(" Save these entries to control file? (Y/N)");
    int key = ReadOneKey();
    ui.ClearStatusLine();
    if (key == keys::kEscape) continue;
    if (IsYes(key) || key == keys::kEnter) SaveControlFile(records, controlFileName);
    return;
  }
}

void AutoDialSetUp::EditAutoDialEntry(AutoDialRecords& records, int n) {
  Ui& ui = context_.ui;
  ScreenBuffer& screen = ui.Screen();
  const Colours& colours = context_.settings.colours;
  AutoDialEntry& record = records[static_cast<size_t>(n - 1)];
  AutoDialEntry chosen = record;
  bool choseSystem = false;
  if (record.entry.IsBlank()) {
    const DirectoryList& list = context_.directory.list;
    for (;;) {
      ui.StatusMessage(" Select name of remote system ");
      PickListSpec spec = DirectoryPickList(8, 14, 60, 8);
      PickListResult result = RunPickList(ui, spec, 0);
      if (result.index < 0) {
        screen.Fill(1, 14, ScreenBuffer::kColumns, ScreenBuffer::kRows, ' ', kWhiteOnBlack);
        return;
      }
      const DirectoryEntry& entry = list.Slot(result.index + 1);
      if (entry.script[0] == '\0') {
        ReportError(ErrorNumber::kNoScriptFile, FieldValue(entry.name));
        continue;
      }
      chosen.slot = static_cast<uint8_t>(result.index + 1);
      chosen.entry = entry;
      choseSystem = true;
      screen.Fill(1, 14, ScreenBuffer::kColumns, ScreenBuffer::kRows, ' ', kWhiteOnBlack);
      break;
    }
  }
  const uint8_t prompt = colours.Prompt();
  const int style = colours.boxStyle;
  ScreenBuffer::Saved under = screen.Save();
  DrawFilledBox(screen, 8, 15, 71, 22, prompt, style);
  std::string name = UpperCased(Trimmed(FieldText(chosen.entry.name), std::string_view("\0", 1)));
  DrawBoxTitle(screen, 8, 15, 71, " EDIT ENTRY FOR " + name + " ", prompt, style);
  const bool singleLine = style == 1 || style == 3;
  std::string piece = std::string(singleLine ? "\xB4" : "\xB9") + std::string(26, ' ') + (singleLine ? "\xC3" : "\xCC");
  screen.WriteCentred(22, piece, prompt);
  screen.WriteText(27, 22, " CURRENT TIME IS", MakeAttribute(colours.barForeground, colours.menuBackground));
  screen.WriteText(49, 17, "HR MIN", prompt);
  screen.WriteText(17, 18, "TIME TO START DIALLING", prompt);
  screen.WriteText(17, 19, "TIME TO FINISH DIALLING", prompt);
  screen.WriteText(17, 20, "DURATION OF THIS CALL", prompt);
  for (int row = 18; row <= 20; ++row) screen.WriteText(51, row, ":", prompt);
  Clock& clock = ui.GetPlatform().GetClock();
  auto drawClock = [&] {
    DateTime now = clock.Now();
    screen.WriteText(44, 22, TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second),
                     MakeAttribute(colours.barForeground, colours.menuBackground));
  };
  uint8_t* fields[kTimeFields] = {&chosen.startHour,    &chosen.startMinute, &chosen.finishHour,
                                  &chosen.finishMinute, &chosen.maxHours,    &chosen.maxMinutes};
  static const char* kHelp[kTimeFields] = {" Input start time hours (24 hour format) ",
                                           " Input start time (minutes) ",
                                           " Input finish time hours (24 hour format) ",
                                           " Input finish time (minutes) ",
                                           " Input maximum length of call (hours - 24 hour format) ",
                                           " Input maximum length of call (minutes) "};
  Form form;
  std::vector<std::string> values;
  for (int i = 0; i < kTimeFields; ++i) {
    FieldSpec field;
    field.column = i % 2 == 0 ? 49 : 52;
    field.row = 18 + i / 2;
    field.width = 2;
    field.maxLength = 2;
    field.filter = FieldFilter::kDigits;
    form.fields.push_back(field);
    values.push_back(TwoDigits(*fields[i]));
  }
  form.onEnterField = [&](size_t field) {
    screen.ClearRow(24);
    screen.WriteCentred(24, kHelp[field], colours.Advisory());
    ui.StatusMessage(" F10 to accept entries, ESC to abort ");
  };
  ClockDrawingKeys clockKeys(ui.Keys(), ui.GetPlatform(), drawClock);
  KeySourceScope scope(ui, clockKeys);
  size_t current = 0;
  for (;;) {
    drawClock();
    if (RunForm(ui, form, values, current) == FormExit::kAbandon) {
      ui.StatusMessage(" Abort editing this entry? (Y/N) ");
      if (IsYes(ReadOneKey())) break;
      continue;
    }
    // A value out of range sends the cursor back to it.
    auto outOfRange = [&](size_t i) {
      long value = values[i].empty() ? 0 : std::stol(values[i]);
      return value > (i % 2 == 0 ? 23 : 59);
    };
    size_t bad = 0;
    while (bad < values.size() && !outOfRange(bad)) ++bad;
    if (bad < values.size()) {
      ui.WarningBeep();
      current = bad;
      continue;
    }
    for (int i = 0; i < kTimeFields; ++i)
      *fields[i] =
          static_cast<uint8_t>(values[static_cast<size_t>(i)].empty() ? 0 : std::stoi(values[static_cast<size_t>(i)]));
    if (chosen.maxMinutes == 0) chosen.maxMinutes = kShortestMaxMinutes;
    if (!choseSystem) {
      chosen.slot = record.slot;
      chosen.entry = record.entry;
    }
    record = chosen;
    break;
  }
  screen.Restore(under);
  screen.ClearRow(24);
  ui.ClearStatusLine();
}

void AutoDialSetUp::SaveControlFile(AutoDialRecords& records, const std::string& controlFileName) {
  // The reports name the file written (the run's control file may be another).
  const std::string& reportName = controlFileName;
  records = OrderForSave(records);
  ControlFileWrite written = WriteControlFile(controlFileName, records);
  if (written == ControlFileWrite::kCannotCreate) {
    ReportError(ErrorNumber::kCannotCreate, reportName);
    return;
  }
  if (written == ControlFileWrite::kCannotClose) ReportError(ErrorNumber::kCannotClose, reportName);
  bool allBlank = std::all_of(records.begin(), records.end(),
                              [](const AutoDialEntry& record) { return record.entry.number[0] == '\0'; });
  if (!allBlank) return;
  const Colours& colours = context_.settings.colours;
  context_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground,
                               " CONTROL FILE IS BLANK - BEING DELETED ", 2);
  if (std::remove(controlFileName.c_str()) != 0) ReportError(ErrorNumber::kCannotDelete, reportName);
}

}  // namespace korvelt
