// Text and colour snapshots of the terminal screen, and the colour snapshot viewer.
#include "terminal/snapshots.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/files.h"
#include "platform/key_codes.h"
#include "terminal/recorder_file.h"
#include "terminal/scroll_back_viewer.h"

namespace korvelt {

namespace {

constexpr int kSignalHz = 1760;
constexpr int kSignalToneMs = 100;
constexpr int kSignalQuietMs = 500;
constexpr int kLineWidth = ScreenBuffer::kColumns;
constexpr int kTextRows = 24;
constexpr int kMissingFileRow = 23;
constexpr std::string_view kTextSnapshotName = "SNAPSHOT FILE";
constexpr std::string_view kBinarySnapshotName = "BINARY SNAPSHOT FILE";

size_t CellOffset(int column, int row) { return static_cast<size_t>(((row - 1) * kLineWidth + (column - 1)) * 2); }

// Opens the recorder file; reports 19 (create) or 20 (append) with the given name.
bool OpenForAppending(RecorderFile& file, const std::string& path, std::string_view errorName,
                      const ErrorReporter& report) {
  switch (file.Open(path)) {
    case RecorderFile::OpenResult::kOk: return true;
    case RecorderFile::OpenResult::kCannotCreate: report(ErrorNumber::kCannotCreate, errorName); return false;
    case RecorderFile::OpenResult::kCannotAppend: report(ErrorNumber::kCannotAppend, errorName); return false;
  }
  return false;
}

void ShowSavedMessage(Ui& ui, std::string_view text, int extraMs) {
  const Colours& colours = ui.GetColours();
  ScreenBuffer::Saved under = ui.DrawMessage(colours.advisoryForeground, colours.advisoryBackground, text);
  SnapshotSignal(ui);
  if (extraMs > 0) ui.Pause(extraMs);
  ui.RemoveMessage(under);
}

// The snapshot file as the viewer saw it at its start: record n is read at its offset.
class SnapshotFile {
 public:
  explicit SnapshotFile(const std::string& path) : fd_(OpenRegularFile(path)) {
    if (fd_ < 0) return;
    off_t size = ::lseek(fd_, 0, SEEK_END);
    records_ = size > 0 ? static_cast<int64_t>(size) / static_cast<int64_t>(kSnapshotRecordSize) : 0;
  }
  ~SnapshotFile() { Close(); }
  SnapshotFile(const SnapshotFile&) = delete;
  SnapshotFile& operator=(const SnapshotFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int64_t Records() const { return records_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Record 1..Records(); false when it could not be read whole.
  bool Read(int64_t number, SnapshotRecord& record) const {
    if (fd_ < 0 || number < 1 || number > records_) return false;
    off_t offset = static_cast<off_t>((number - 1) * static_cast<int64_t>(kSnapshotRecordSize));
    size_t done = 0;
    while (done < record.size()) {
      ssize_t n = ::pread(fd_, record.data() + done, record.size() - done, offset + static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  int64_t records_ = 0;
};

class Viewer {
 public:
  Viewer(Ui& ui, const std::string& programPath, const std::string& snapshotPath, const ErrorReporter& report)
      : ui_(ui), programPath_(programPath), report_(report), file_(snapshotPath) {}

  void Run() {
    ScreenBuffer& screen = ui_.Screen();
    screen.Clear();
    screen.SetCursorShape(CursorShape::kHidden);
    current_ = 1;
    Show();
    for (;;) {
      int key = ui_.Keys().ReadKey();
      if (key == keys::kEscape) break;
      Act(key);
    }
    file_.Close();
    screen.SetIceColours(false);
    screen.Clear();
  }

 private:
  void Act(int key) {
    if (keys::IsMacroKey(key)) {
      ui_.Keys().PlayMacroKey(key);
      return;
    }
    int upper = keys::UpperCased(key);
    int64_t last = file_.Records();
    switch (upper) {
      case keys::kEnter:
      case 'N':
      case keys::kDown:
      case keys::kPgDn:
        if (current_ < last) GoTo(current_ + 1);
        return;
      case 'P':
      case keys::kUp:
      case keys::kPgUp:
        if (current_ > 1) GoTo(current_ - 1);
        return;
      case keys::kHome:
        if (current_ != 1) GoTo(1);
        return;
      case keys::kEnd:
        if (last > 0 && current_ != last) GoTo(last);
        return;
      case 'S':
        if (shown_) Save();
        return;
      case 'I':  // the record keeps the blink bits: show them as iCE colours, or blinking again
        ui_.Screen().SetIceColours(!ui_.Screen().IceColours());
        return;
      case keys::kF1: ui_.ShowHelpPage("VIEWING SAVED COLOUR SNAPSHOTS", SnapshotViewerHelpPage()); return;
      default: return;
    }
  }

  void GoTo(int64_t number) {
    current_ = number;
    Show();
  }

  // A read failure closes the file; the record shown stays and only ESC is left to do.
  void Show() {
    if (!file_.IsOpen()) return;
    if (!file_.Read(current_, record_)) {
      file_.Close();
      report_(ErrorNumber::kCannotOpen, kBinarySnapshotName);
      return;
    }
    ShowSnapshotRecord(ui_.Screen(), record_);
    shown_ = true;
  }

  void Save() {
    std::optional<std::string> path = AskSaveName(ui_, programPath_, ".BIN");
    if (!path) return;
    std::string name = std::filesystem::path(*path).filename().string();
    switch (WriteFileReplacing(*path, std::vector<uint8_t>(record_.begin(), record_.end()))) {
      case WriteResult::kOk: break;
      case WriteResult::kCannotCreate: return report_(ErrorNumber::kCannotCreate, name);
      case WriteResult::kWriteFailed:
      case WriteResult::kCannotReplace: return report_(ErrorNumber::kCannotClose, name);
    }
    constexpr int kAfterSignalMs = 1000;
    ShowSavedMessage(ui_, " SCREEN SAVED TO " + UpperCased(name) + " ", kAfterSignalMs);
  }

  Ui& ui_;
  const std::string& programPath_;
  const ErrorReporter& report_;
  SnapshotFile file_;
  SnapshotRecord record_{};
  int64_t current_ = 1;  // wider than a byte: files of any number of snapshots page through
  bool shown_ = false;
};

}  // namespace

SnapshotRecord ColourSnapshotRecord(const ScreenBuffer& screen, bool statusBarOn) {
  SnapshotRecord record{};
  int lastRow = statusBarOn ? ScreenBuffer::kRows - 1 : ScreenBuffer::kRows;
  for (int row = 1; row <= lastRow; ++row)
    for (int column = 1; column <= kLineWidth; ++column) {
      const Cell& cell = screen.At(column, row);
      size_t at = CellOffset(column, row);
      record[at] = cell.character;
      record[at + 1] = cell.attribute;
    }
  for (int row = lastRow + 1; row <= ScreenBuffer::kRows; ++row)
    for (int column = 1; column <= kLineWidth; ++column) {
      size_t at = CellOffset(column, row);
      record[at] = ' ';
      record[at + 1] = 0;
    }
  return record;
}

void ShowSnapshotRecord(ScreenBuffer& screen, const SnapshotRecord& record) {
  for (int row = 1; row <= ScreenBuffer::kRows; ++row)
    for (int column = 1; column <= kLineWidth; ++column) {
      size_t at = CellOffset(column, row);
      screen.Put(column, row, record[at], record[at + 1]);
    }
}

std::string TextSnapshotText(const ScreenBuffer& screen) {
  std::string text;
  for (int row = 1; row <= kTextRows; ++row) text += screen.TrimmedRowText(row) + "\r\n";
  text += std::string(kLineWidth, '-') + "\r\n";
  return text;
}

void SnapshotSignal(Ui& ui) {
  if (!ui.SoundAllowed()) return ui.Pause(kSignalQuietMs);
  Speaker& speaker = ui.GetPlatform().GetSpeaker();
  speaker.Sound(kSignalHz, kSignalToneMs);
  ui.Pause(kSignalToneMs);
  speaker.Sound(kSignalHz, kSignalToneMs);
}

void TextSnapshot(Ui& ui, const std::string& programPath, const ErrorReporter& report) {
  RecorderFile file(ui.GetPlatform().GetClock(), 0);
  if (!OpenForAppending(file, programPath + std::string(kTextSnapshotFile), kTextSnapshotName, report)) return;
  if (!file.Write(TextSnapshotText(ui.Screen()))) {
    file.Discard();
    return report(ErrorNumber::kCannotWrite, file.Name());
  }
  if (!file.Close()) return report(ErrorNumber::kCannotClose, file.Name());
  ShowSavedMessage(ui, kSnapshotSavedText, 0);
}

void ColourSnapshot(Ui& ui, const std::string& programPath, const ErrorReporter& report, bool statusBarOn) {
  SnapshotRecord record = ColourSnapshotRecord(ui.Screen(), statusBarOn);
  RecorderFile file(ui.GetPlatform().GetClock(), 0);
  if (!OpenForAppending(file, programPath + std::string(kColourSnapshotFile), kColourSnapshotFile, report)) return;
  if (!file.Write(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()))) {
    file.Discard();
    return report(ErrorNumber::kCannotWrite, file.Name());
  }
  if (!file.Close()) return report(ErrorNumber::kCannotClose, file.Name());
  ShowSavedMessage(ui, kSnapshotSavedText, 0);
}

std::vector<std::string> SnapshotViewerHelpPage() {
  return {"",
          "#The following keys are available when viewing",
          "#your saved colour snapshots;",
          "",
          "The down arrow, return, 'N' and PgDn keys",
          "advance to the next snapshot. ",
          "",
          "The home key will take you to the first screen.",
          "",
          "The up arrow, 'P' and PgUp keys will go back",
          "to the previous snapshot. ",
          "",
          "The end key will take you to the last screen.",
          "",
          "The 'S' key will save the current snapshot",
          "out to a file. You will be prompted for a name",
          "for the file, which ought not to contain a",
          "file name extension. The file will be saved",
          "out in a conventional binary format.",
          "",
          "The 'I' key shows blinking cells with iCE",
          "colours (bright backgrounds), or blinking again.",
          "",
          "#Pressing escape will quit the viewer.",
          ""};
}

void SnapshotViewer(Ui& ui, const std::string& programPath, const ErrorReporter& report) {
  std::string path = ResolvePath(programPath + std::string(kColourSnapshotFile));
  if (!FileExists(path) || DirectoryExists(path)) {
    ui.Screen().WriteCentred(kMissingFileRow, " Cannot find the file " + std::string(kColourSnapshotFile) + " ",
                             ui.GetColours().Bar());
    ui.Pause(1000);
    ui.ClearRow(kMissingFileRow);
    return;
  }
  Viewer(ui, programPath, path, report).Run();
}

}  // namespace korvelt
