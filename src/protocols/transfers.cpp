// File transfers during a call: RunTransfer, the internal transfer, external protocol
// programs, the automatic ZMODEM start, and PgUp/PgDn.
#include "protocols/transfers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "core/child_programs.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/line_child.h"
#include "platform/text.h"
#include "protocols/status_window.h"
#include "toolkit/box.h"
#include "toolkit/connect_chime.h"
#include "toolkit/line_editor.h"
#include "toolkit/pick_list.h"
#include "transfer/device_line.h"
#include "transfer/file_names.h"
#include "transfer/transfer_kit.h"

namespace korvelt {
namespace {

constexpr std::string_view kSeparators = " \"'()*+,./:;<=>?[\\]{|}";
constexpr std::string_view kUnknownFile = "UNKNOWN FILE";
constexpr int kDeleteQuestionSeconds = 10;
constexpr int kTerminateGraceMs = 2000;
constexpr int kBridgeWaitMs = 100;
constexpr int kWriteRetryMs = 5;
constexpr int kDrainMs = 5000;
constexpr int kChildQuietMs = 100;

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

constexpr std::string_view kDigits = "0123456789";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of(kDigits) == std::string_view::npos;
}

// "206.9K", "1.44MB", "2.00": a number, with or without a size unit, is not a file name.
bool IsSizeOrNumber(std::string_view word, size_t dot) {
  constexpr std::string_view kSizeUnits[] = {"", "B", "K", "KB", "M", "MB", "G", "GB", "T", "TB"};
  std::string_view whole = word.substr(0, dot), rest = word.substr(dot + 1);
  size_t unitStart = std::min(rest.find_first_not_of(kDigits), rest.size());
  if (!AllDigits(whole) || unitStart == 0) return false;
  return std::find(std::begin(kSizeUnits), std::end(kSizeUnits), rest.substr(unitStart)) != std::end(kSizeUnits);
}

// Each file of a directory with its size and time, to see what an external download
// brought into it.
using DirectoryStamps = std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>>;

DirectoryStamps StampsOf(const std::string& directory) {
  DirectoryStamps stamps;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    stamps[entry.path().filename().string()] = {entry.file_size(ec), entry.last_write_time(ec)};
  }
  return stamps;
}

// The files new or changed since `before`, in name order.
std::vector<std::string> ArrivedSince(const DirectoryStamps& before, const DirectoryStamps& after) {
  std::vector<std::string> arrived;
  for (const auto& [name, stamp] : after) {
    auto old = before.find(name);
    if (old == before.end() || old->second != stamp) arrived.push_back(name);
  }
  return arrived;
}

}  // namespace

std::string FileNameOnScreen(const ScreenBuffer& screen) {
  for (int row = 24; row >= 1; --row) {
    std::string text = screen.RowText(row);
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1)) {
      if (dot == 0 || dot + 1 >= text.size()) continue;
      if (IsSeparator(text[dot - 1]) || IsSeparator(text[dot + 1])) continue;
      size_t start = dot;
      while (start > 0 && !IsSeparator(text[start - 1])) --start;
      size_t end = dot + 1;
      while (end < text.size() && !IsSeparator(text[end])) ++end;
      std::string word = UpperCased(text.substr(start, end - start));
      if (!IsSizeOrNumber(word, dot - start)) return word;
    }
  }
  return {};
}

ExternalCommand SplitCommandLine(std::string_view commandLine) {
  std::string line = Trimmed(commandLine);
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return {line, {}};
  return {line.substr(0, blank), Trimmed(std::string_view(line).substr(blank))};
}

Transfers::Transfers(TransferServices services) : services_(std::move(services)) {}

// ---------------------------------------------------------------------------------------
// RunTransfer

int Transfers::RunTransfer(int slot, TransferDirection direction) {
  const ProtocolTable& table = services_.table;
  if (running_ || !table.Defined(slot)) return kNotRun;
  const bool upload = direction == TransferDirection::kUpload;
  CallLine& line = services_.line;
  Settings& settings = line.settings;
  // A download works in the download directory; every transfer ends in the program's.
  WorkingDirectoryScope workingDirectory(settings.programPath);
  if (!upload && !workingDirectory.Enter(settings.downloadPath))
    services_.report(ErrorNumber::kDownloadDirectoryMissing, "");
  std::optional<Prepared> prepared = Prepare(slot, upload);
  if (!prepared) return kNotRun;
  running_ = true;
  receivedName_.clear();
  ScreenBuffer& screen = line.platform.Screen();
  ScreenBuffer::Saved saved = screen.Save();
  screen.ResetWindow();
  screen.Clear(kWhiteOnBlack);
  screen.SetCursor(1, 1);
  const bool internal = ProtocolTable::IsInternal(slot);
  const bool watchArrivals = !internal && !upload;
  const DirectoryStamps before = watchArrivals ? StampsOf(".") : DirectoryStamps{};
  const int64_t startMs = line.platform.GetClock().MonotonicMs();
  int result = internal ? InternalTransfer(2 * slot - (upload ? 1 : 0), prepared->parameters)
                        : ExternalTransfer(prepared->program, prepared->parameters);
  const int64_t elapsedMs = line.platform.GetClock().MonotonicMs() - startMs;
  ReopenPort();
  // A ZMODEM start the terminal saw before this transfer belonged to it: it starts no other.
  sentry_.Clear();
  if (services_.restartNoDataTimer) services_.restartNoDataTimer();
  screen.Restore(saved);
  Chime();
  running_ = false;
  lastResult_ = result;
  if (!internal)
    LogExternal(upload, result == 0, *prepared,
                watchArrivals ? ArrivedSince(before, StampsOf(".")) : std::vector<std::string>{}, elapsedMs);
  if (services_.learnTransfer) services_.learnTransfer(upload, LearnedFile(*prepared));
  std::string shortName = prepared->fileKnown ? UpperCased(FileNameOf(prepared->file)) : "FILE";
  if (result != 0)
    services_.reportWithCode(upload ? ErrorNumber::kCannotUpload : ErrorNumber::kCannotDownload, shortName, result);
  else if (upload && prepared->fileKnown && !(services_.scriptRunning && services_.scriptRunning()))
    OfferMailDelete(prepared->file);
  return result;
}

// The file as learning records it: the one asked for, else the first one a protocol that
// names its own files received, else none.
std::string Transfers::LearnedFile(const Prepared& prepared) const {
  if (prepared.fileKnown) return prepared.file;
  if (receivedName_.empty()) return {};
  return WithSlash(services_.line.settings.downloadPath) + receivedName_;
}

std::optional<Transfers::Prepared> Transfers::Prepare(int slot, bool upload) {
  const ProtocolEntry& entry = services_.table.Slot(slot);
  const std::string& commandLine = entry.Command(upload);
  Prepared prepared;
  if (ProtocolTable::IsInternal(slot)) {
    prepared.parameters = commandLine;
  } else {
    ExternalCommand command = SplitCommandLine(commandLine);
    prepared.program = command.program;
    prepared.parameters = command.parameters;
  }
  const CallLine& line = services_.line;
  CommandVariables values;
  values.baud = line.port.CurrentSpeed();
  values.comPort = line.settings.portNumber;
  values.callSpeed = line.call.connectSpeed;
  values.path = upload ? line.settings.uploadPath : line.settings.downloadPath;
  if (HasVariable(prepared.parameters, "*FNAME")) {
    std::optional<std::string> file = FileFor(upload);
    if (!file || file->empty()) return std::nullopt;
    values.fileName = *file;
    prepared.file = *file;
  } else {
    prepared.file = kUnknownFile;
    prepared.fileKnown = false;
  }
  prepared.parameters = ReplaceCommandVariables(prepared.parameters, values);
  return prepared;
}

std::optional<std::string> Transfers::FileFor(bool upload) {
  std::optional<std::string> name = scriptFile_ ? scriptFile_ : AskFileName(upload);
  if (!name || name->empty()) return std::nullopt;
  if (name->find('/') != std::string::npos) return name;
  const Settings& settings = services_.line.settings;
  return WithSlash(upload ? settings.uploadPath : settings.downloadPath) + *name;
}

std::optional<std::string> Transfers::AskFileName(bool upload) {
  Ui& ui = services_.ui;
  ScreenBuffer& screen = ui.Screen();
  const Colours& colours = ui.GetColours();
  const Settings& settings = services_.line.settings;
  ScreenBuffer::Saved under = screen.Save();
  std::string prefill = FileNameOnScreen(screen);
  DrawFilledBox(screen, 5, 10, 75, 14, colours.Border(), colours.boxStyle);
  screen.WriteText(6, 10, (upload ? settings.uploadPath : settings.downloadPath).substr(0, 69), colours.Border());
  screen.WriteText(11, 13, "", colours.Menu());
  std::string title = upload ? " Enter the filename to be uploaded. " : " Enter the filename to be downloaded. ";
  screen.WriteText(5 + (71 - static_cast<int>(title.size())) / 2 + 1, 13, title, colours.Menu());
  screen.WriteText(7, 14, "ESC to Abort", colours.Border());
  if (upload) screen.WriteText(50, 14, "ENTER for Directory List", colours.Border());
  FieldSpec field{7, 12, 67, 67, true};
  std::string text = prefill;
  int key = 0;
  do key = EditLine(ui, field, text);
  while (key != keys::kEnter && key != keys::kEscape && key != keys::kMouseRightButton &&
         key != keys::kMouseLeftButton);
  screen.Restore(under);
  if (key == keys::kEscape || key == keys::kMouseRightButton) return std::nullopt;
  text = Trimmed(text);
  if (!text.empty() || !upload) return text;
  std::optional<std::string> picked = PickFile(ui, " UPLOAD DIRECTORY ", WithSlash(settings.uploadPath), "*.*");
  if (!picked) return std::nullopt;
  return picked;
}

void Transfers::ReopenPort() { ReopenCallPort(services_.line, services_.report); }

// The driver lets the line go to a transfer. What it took from the line but the session
// has not yet shown belongs to the transfer (a sender's start that came just before a
// script's DOWNLOAD, say): it gets it first, so none of it is lost to it, nor shown, nor
// taken for a new start afterwards. Nothing when the line cannot be had.
LineDevice* Transfers::HandOverLine(std::vector<uint8_t>& waiting) {
  CallLine& line = services_.line;
  line.port.ClosePort(false);
  waiting = line.port.TakeEverythingReceived();
  LineDevice* device = line.port.Line(line.settings.portNumber);
  if (!device)
    line.platform.Screen().WriteText(1, 1, "Failed to open port: " + std::to_string(ToInt(TransferCode::kLineLost)),
                                     kWhiteOnBlack);
  return device;
}

void Transfers::Chime() {
  Ui& ui = services_.ui;
  if (!ui.SoundAllowed()) return;
  // The connect chime's tones, played through: the transfer is over and the line waits.
  for (int hz : ConnectChime::kTonesHz) ui.GetPlatform().GetSpeaker().Sound(hz, ConnectChime::kToneMs);
}

void Transfers::LogExternal(bool upload, bool ok, const Prepared& prepared, const std::vector<std::string>& arrived,
                            int64_t elapsedMs) {
  SessionLog& log = services_.log;
  const std::string& file = prepared.file;
  if (!ok) {
    if (prepared.fileKnown)
      log.LogLine(false, std::string(upload ? " Attempt to upload " : " Attempt to download ") + file + " failed!");
    else
      log.LogLine(false, upload ? " Attempt to upload failed!" : " Attempt to download failed!");
    return;
  }
  // As the built-in protocols log: each file by name, then its bytes and the speed.
  std::vector<std::string> files = arrived;
  if (files.empty() && prepared.fileKnown) files.push_back(file);
  const std::string heading = upload ? " - Upload [" : " - Download [";
  if (files.empty()) return log.LogLine(false, heading + std::string(kUnknownFile) + "]");
  std::vector<int64_t> sizes;
  int64_t total = 0;
  for (const std::string& one : files) total += std::max<int64_t>(sizes.emplace_back(FileSize(one)), 0);
  constexpr int64_t kMsPerSecond = 1000;
  const int64_t cps = total * kMsPerSecond / std::max<int64_t>(elapsedMs, 1);
  for (size_t i = 0; i < files.size(); ++i) {
    // A name the far end chose reaches the log without its control characters.
    log.LogLine(false, heading + SafeReceivedName(FileNameOf(files[i])) + "]");
    if (sizes[i] < 0) continue;
    log.LogLine(false, " " + std::to_string(sizes[i]) + (upload ? " bytes sent at " : " bytes received at ") +
                           std::to_string(cps) + " CPS");
  }
}

void Transfers::OfferMailDelete(const std::string& file) {
  const MailFileMasks masks = ParseMailMasks(services_.line.settings.mailMasks);
  std::string directory = file.substr(0, file.find_last_of('/') + 1);
  std::string name = FileNameOf(file);
  bool matches = std::any_of(masks.begin(), masks.end(), [&](const std::string& mask) {
    if (mask.empty()) return false;
    std::vector<std::string> found = ListMatching(directory.empty() ? "." : directory, mask);
    return std::find(found.begin(), found.end(), name) != found.end();
  });
  if (!matches) return;
  Ui& ui = services_.ui;
  const Colours& colours = ui.GetColours();
  std::string shown = UpperCased(name);
  int key = ui.ShowMessageUntilKey(colours.advisoryForeground, colours.advisoryBackground,
                                   " DO YOU WISH TO DELETE " + shown + " (Y/N) ", kDeleteQuestionSeconds);
  if (key != 'Y' && key != 'y') return;
  if (services_.learnDelete) services_.learnDelete(file);
  if (unlink(file.c_str()) == 0) {
    ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, " FILE DELETED! ", 2);
    services_.log.LogLine(false, " " + UpperCased(file) + " deleted");
  } else {
    ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, " UNABLE TO DELETE " + shown + "! ", 4);
  }
}

std::optional<int> Transfers::ScriptTransfer(bool upload, const std::string& fileName, char protocol) {
  int slot = services_.table.SlotOfLetter(protocol ? protocol : services_.line.call.currentCall.protocol);
  if (slot == 0) return std::nullopt;
  scriptFile_ = fileName;
  int result = RunTransfer(slot, upload ? TransferDirection::kUpload : TransferDirection::kDownload);
  scriptFile_.reset();
  return result;
}

void Transfers::TransferKey(bool upload) {
  CallLine& line = services_.line;
  int preselected = services_.table.SlotOfLetter(line.call.currentCall.protocol);
  int slot =
      ProtocolMenu(services_.ui, services_.table, upload ? ProtocolMenuKind::kUpload : ProtocolMenuKind::kDownload,
                   preselected ? preselected : 1);
  if (slot > 0) RunTransfer(slot, upload ? TransferDirection::kUpload : TransferDirection::kDownload);
}

// ---------------------------------------------------------------------------------------
// Automatic ZMODEM

void Transfers::FeedReceived(std::string_view bytes, bool localEcho) { sentry_.Feed(bytes, localEcho); }

// A script about to DOWNLOAD takes the start itself.
void Transfers::AutoZmodemCheck() {
  if (!sentry_.StartSeen() || (services_.scriptDownloadDue && services_.scriptDownloadDue())) return;
  sentry_.Clear();
  // What the board sent before the download is not what a script waits for after it.
  if (services_.clearReceiveWindow) services_.clearReceiveWindow();
  RunTransfer(kZmodemSlot, TransferDirection::kDownload);
}

// ---------------------------------------------------------------------------------------
// The internal transfer

namespace {

LineSettings CallLineSettings(const CallLine& line) {
  const DirectoryEntry& call = line.call.currentCall;
  LineSettings settings;
  settings.parameters.speed = line.port.CurrentSpeed();
  settings.parameters.parity = call.parity ? call.parity : 'N';
  settings.parameters.dataBits = call.dataBits ? call.dataBits : 8;
  settings.parameters.stopBits = call.stopBits ? call.stopBits : 1;
  settings.hardwareFlow = call.handshake == 1;
  settings.softwareFlow = call.handshake == 2;
  settings.parameters.hardwareFlow = settings.hardwareFlow;
  settings.connectSpeed = line.call.connectSpeed;
  return settings;
}

bool EscapeWaiting(Keyboard& keyboard) {
  bool escape = false;
  while (keyboard.KeyAvailable())
    if (keyboard.ReadKey() == keys::kEscape) escape = true;
  return escape;
}

// The call's line for the kit, with the keyboard read before every wait: ESC asks for the
// abort, other keys are dropped, and a waiting key never ends a wait early again.
class KeyWatchingLine : public TransferLine {
 public:
  KeyWatchingLine(TransferLine& line, Keyboard& keyboard) : line_(line), keyboard_(keyboard) {}
  long Read(uint8_t* buffer, size_t size) override { return line_.Read(buffer, size); }
  long Write(const uint8_t* data, size_t size) override { return line_.Write(data, size); }
  void Wait(bool wantWrite, int timeoutMs) override {
    escape_ |= EscapeWaiting(keyboard_);
    line_.Wait(wantWrite, timeoutMs);
    escape_ |= EscapeWaiting(keyboard_);
  }
  bool EscapePressed() {
    escape_ |= EscapeWaiting(keyboard_);
    return escape_;
  }

 private:
  TransferLine& line_;
  Keyboard& keyboard_;
  bool escape_ = false;
};

std::string LogFigures(const TransferStatus& status, bool upload) {
  int64_t cps = static_cast<int64_t>(status.Throughput());
  return " " + std::to_string(status.bytesTransferred) + (upload ? " bytes sent with " : " bytes received with ") +
         std::to_string(status.totalErrors) + " errors at " + std::to_string(cps) + " CPS";
}

}  // namespace

int Transfers::InternalTransfer(int commandCode, const std::string& parameters) {
  CallLine& line = services_.line;
  Platform& platform = line.platform;
  ScreenBuffer& screen = platform.Screen();
  const bool upload = commandCode % 2 == 1;
  std::vector<uint8_t> waiting;
  LineDevice* device = HandOverLine(waiting);
  if (!device) return ToInt(TransferCode::kLineLost);
  TransferRequest request;
  request.protocol = ProtocolForCommand(commandCode);
  request.upload = upload;
  bool namesItsOwnFiles = request.protocol == KitProtocol::kYmodem || request.protocol == KitProtocol::kYmodemG ||
                          request.protocol == KitProtocol::kZmodem;
  if (upload || !namesItsOwnFiles) request.files = {parameters};
  request.receiveDirectory = ".";
  request.line = CallLineSettings(line);
  const Colours& colours = services_.ui.GetColours();
  TransferStatusWindow window(screen, colours, platform.GetClock());
  SessionLog& log = services_.log;
  TransferCallbacks callbacks;
  callbacks.onStatus = [&](const TransferStatus& status) {
    window.Show(status);
    platform.GetConsole().Present(screen);
  };
  callbacks.onLog = [&](TransferLogEvent event, const TransferStatus& status) {
    const std::string name = "[" + status.fileName + "]";
    switch (event) {
      case TransferLogEvent::kFileStarted: return;
      case TransferLogEvent::kFileDone:
        if (!upload && receivedName_.empty()) receivedName_ = FileNameOf(status.fileName);
        log.LogLine(false, (upload ? " - Upload " : " - Download ") + name);
        log.LogLine(false, LogFigures(status, upload));
        return;
      case TransferLogEvent::kFileFailed:
        log.LogLine(false, (upload ? " WARNING - failed upload " : " WARNING - failed download ") + name);
        return;
      case TransferLogEvent::kFileSkipped:
        log.LogLine(false, (upload ? " WARNING - skipped upload " : " WARNING - skipped download ") + name);
        return;
    }
  };
  int result = 0;
  {
    DeviceTransferLine deviceLine(*device, platform.Events(), platform.GetClock(), std::move(waiting));
    KeyWatchingLine transferLine(deviceLine, platform.Keys());
    callbacks.abortRequested = [&] { return transferLine.EscapePressed(); };
    result = RunKitTransfer(request, transferLine, platform.GetClock(), callbacks);
  }
  if (result != 0) ShowTransferError(screen, colours, result, [&] { return DirectKeySource(platform).ReadKey(); });
  return result;
}

// ---------------------------------------------------------------------------------------
// External programs

namespace {

// The child's error output, shown as it comes on the rows below the heading.
class ChildOutputView {
 public:
  explicit ChildOutputView(ScreenBuffer& screen) : screen_(screen) { lines_.emplace_back(); }
  void Add(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      char c = data[i];
      if (c == '\n') {
        lines_.emplace_back();
        if (lines_.size() > kRows) lines_.pop_front();
      } else if (c == '\r') {
        lines_.back().clear();
      } else if (static_cast<unsigned char>(c) >= ' ' && lines_.back().size() < ScreenBuffer::kColumns) {
        lines_.back() += c;
      }
    }
    int row = kFirstRow;
    for (const std::string& line : lines_) {
      screen_.ClearRow(row);
      screen_.WriteText(1, row++, line, kWhiteOnBlack);
    }
  }

 private:
  static constexpr size_t kRows = 22;
  static constexpr int kFirstRow = 3;
  ScreenBuffer& screen_;
  std::deque<std::string> lines_;
};

}  // namespace

std::string Transfers::FindExternal(const std::string& program) const {
  if (program.empty()) return {};
  std::string found = program;
  if (program.find('/') == std::string::npos) {
    std::string inProtocolPath = WithSlash(services_.line.settings.protocolPath) + program;
    if (FindProgram(inProtocolPath, services_.line.platform.Env())) return inProtocolPath;
  }
  return FindProgram(found, services_.line.platform.Env()) ? found : std::string();
}

int Transfers::ExternalTransfer(const std::string& program, const std::string& parameters) {
  CallLine& line = services_.line;
  Platform& platform = line.platform;
  ScreenBuffer& screen = platform.Screen();
  std::string path = FindExternal(program);
  if (path.empty()) {
    services_.report(ErrorNumber::kNotFound,
                     UpperCased(FileNameOf(program.empty() ? std::string("PROGRAM") : program)));
    return kProgramMissing;
  }
  // On a device the child reads itself, the bytes the driver held cannot go back to it
  // and are dropped.
  std::vector<uint8_t> waiting;
  LineDevice* device = HandOverLine(waiting);
  if (!device) return ToInt(TransferCode::kLineLost);
  std::vector<std::string> argv{path};
  for (std::string& word : SplitWords(parameters)) argv.push_back(std::move(word));
  screen.WriteText(1, 1, ("Running " + FileNameOf(path) + " on the line - ESC ends it").substr(0, 80), kWhiteOnBlack);

  ChildLinePair pair;
  int childFd = device->ChildFd();
  KeptDescriptorFlags deviceFlags(childFd);
  if (childFd < 0) {
    if (!pair.Open()) {
      services_.report(ErrorNumber::kNotFound, UpperCased(FileNameOf(path)));
      return kProgramMissing;
    }
    childFd = pair.theirs;
  }
  LineChild child;
  if (!child.Start(argv, childFd)) {
    pair.Close();
    services_.report(ErrorNumber::kNotFound, UpperCased(FileNameOf(path)));
    return kProgramMissing;
  }
  pair.CloseTheirs();
  EventLoop& events = platform.Events();
  const Clock& clock = platform.GetClock();
  // An end that has reached end of file stays readable: its source is dropped then, so the
  // wait below never spins on it while the child goes on.
  std::optional<EventLoop::SourceId> childLine, childErrors, deviceSource;
  std::optional<LineBridge> bridge;
  if (pair.ours >= 0) {
    bridge.emplace(*device, pair.ours, std::move(waiting));
    childLine = events.AddSource(pair.ours, [] { return true; });
    if (device->PollFd() >= 0) deviceSource = events.AddSource(device->PollFd(), [] { return true; });
  }
  childErrors = events.AddSource(child.ErrorFd(), [] { return true; });
  auto dropSource = [&events](std::optional<EventLoop::SourceId>& source) {
    if (source) events.RemoveSource(*source);
    source.reset();
  };
  ChildOutputView view(screen);
  auto drainErrors = [&] {
    char buffer[4096];
    long got;
    while ((got = child.ReadErrors(buffer, sizeof buffer)) > 0) view.Add(buffer, static_cast<size_t>(got));
    if (got == 0) dropSource(childErrors);
  };
  auto pump = [&](int64_t nowMs) {
    bool alive = bridge->Pump(nowMs);
    if (bridge->ChildEnded()) dropSource(childLine);
    return alive;
  };
  std::optional<int> exitCode;
  bool lineFailed = false;
  while (!(exitCode = child.Poll())) {
    if (bridge && !lineFailed && !pump(clock.MonotonicMs())) lineFailed = true;
    drainErrors();
    if (EscapeWaiting(platform.Keys()) || lineFailed) {
      exitCode = child.Terminate(kTerminateGraceMs);
      if (*exitCode == 0) exitCode = ToInt(TransferCode::kCancelledLocally);
      break;
    }
    int waitMs = bridge && bridge->Holding() ? kWriteRetryMs : kBridgeWaitMs;
    int timerMs = device->NextTimerMs(clock.MonotonicMs());
    if (timerMs >= 0) waitMs = std::min(waitMs, timerMs);
    events.WaitForEvent(waitMs);
  }
  drainErrors();
  // What the child wrote before it ended still goes to the line: everything up to the end
  // of file of its end of the pair (a program it left running may hold that open: then
  // until it has been quiet a moment).
  int64_t now = clock.MonotonicMs();
  for (int64_t until = now + kDrainMs, lastData = now; bridge && !lineFailed && now < until;) {
    uint64_t before = bridge->BytesFromChild();
    if (!pump(now)) break;
    now = clock.MonotonicMs();
    if (bridge->BytesFromChild() != before) lastData = now;
    bool quiet = bridge->ChildEnded() || now - lastData >= kChildQuietMs;
    if (quiet && !bridge->HoldingForLine()) break;
    events.WaitForEvent(bridge->HoldingForLine() ? kWriteRetryMs : kChildQuietMs);
    now = clock.MonotonicMs();
  }
  dropSource(childLine);
  dropSource(childErrors);
  dropSource(deviceSource);
  pair.Close();
  return *exitCode;
}

}  // namespace korvelt
