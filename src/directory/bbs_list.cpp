// BBS lists: the INI reader, the import of a list into a directory and the export of one.
#include "directory/bbs_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "directory/entry_texts.h"
#include "platform/files.h"
#include "platform/text.h"

namespace korvelt {

namespace {

constexpr uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
constexpr size_t kNumberField = 20, kPasswordField = 15;
constexpr uint16_t kTelnetPort = 23, kSshPort = 22, kRloginPort = 513;
constexpr int kGeneratedNumbers = 10000;  // "*0000" .. "*9999" (# starts a comment there)
// The entry's terminal byte.
constexpr uint8_t kTeletype = 0, kAnsi = 1, kAvatar = 2, kVt52 = 3;

constexpr std::string_view kBlanksAndTabs = " \t";

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// Bytes that no text line holds: C0 controls other than TAB, and DEL.
bool IsBinaryByte(uint8_t byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

}  // namespace

// --- the INI reader ---

std::optional<std::string> IniSection::Value(std::string_view key) const {
  for (const auto& [valueKey, value] : values)
    if (EqualsNoCase(valueKey, key)) return value;
  return std::nullopt;
}

void IniReader::Feed(uint8_t byte) {
  if (firstBytes_) {
    if (bomSeen_ < sizeof kBom && byte == kBom[bomSeen_]) {
      if (++bomSeen_ == sizeof kBom) firstBytes_ = false;
      return;
    }
    firstBytes_ = false;
    for (size_t i = 0; i < bomSeen_; ++i) Feed(kBom[i]);  // not a mark after all: they were text
  }
  if (byte == '\n') return EndLine();
  if (byte == '\r') return;
  if (IsBinaryByte(byte)) lineBinary_ = true;
  if (line_.size() < kMaxLine) {
    line_.push_back(static_cast<char>(byte));
  } else {
    lineCut_ = true;
  }
}

void IniReader::Finish() {
  if (!line_.empty() || lineCut_) EndLine();
  FinishSection();
}

std::optional<IniSection> IniReader::TakeSection() {
  if (finished_.empty()) return std::nullopt;
  IniSection section = std::move(finished_.front());
  finished_.pop_front();
  return section;
}

void IniReader::EndLine() {
  std::string line = std::exchange(line_, {});
  bool cut = std::exchange(lineCut_, false), binary = std::exchange(lineBinary_, false);
  std::string_view text = TrimmedView(line, kBlanksAndTabs);
  if (!text.empty() && text.front() == '[') {
    FinishSection();
    size_t close = text.rfind(']');
    current_.emplace();
    current_->name = std::string(
        TrimmedView(text.substr(1, close == std::string_view::npos ? text.npos : close - 1), kBlanksAndTabs));
    current_->lineTooLong = cut;
    current_->binary = binary;
    return;
  }
  if (!current_) return;  // lines before the first section belong to no board
  if (text.empty() || text.front() == ';' || text.front() == '#') return;
  current_->lineTooLong |= cut;
  current_->binary |= binary;
  TakeLine(text);
}

void IniReader::TakeLine(std::string_view line) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos || current_->values.size() >= kMaxValues) return;
  current_->values.emplace_back(std::string(TrimmedView(line.substr(0, equals), kBlanksAndTabs)),
                                std::string(TrimmedView(line.substr(equals + 1), kBlanksAndTabs)));
}

void IniReader::FinishSection() {
  if (current_) finished_.push_back(std::move(*current_));
  current_.reset();
}

// --- the number book ---

std::optional<std::string> NumberBook::Find(std::string_view number) const {
  std::string key = NormaliseNumber(number);
  for (const auto& [addedNumber, address] : added)
    if (NormaliseNumber(addedNumber) == key) return address;
  return file.Find(number);
}

std::string NumberBook::Add(const std::string& address, const DirectoryList& list) {
  auto used = [&](const std::string& number) {
    if (Find(number)) return true;
    for (int slot = 1; slot <= list.count; ++slot)
      if (NormaliseNumber(FieldValue(list.Slot(slot).number)) == NormaliseNumber(number)) return true;
    return false;
  };
  for (int n = static_cast<int>(added.size()); n < kGeneratedNumbers; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "*%04d", n);
    if (used(number)) continue;
    added.emplace_back(number, address);
    return number;
  }
  return {};
}

std::string NumberBook::AddedLines(std::string_view listName) const {
  if (added.empty()) return {};
  std::string text = "\n# boards imported from " + std::string(listName) + "\n";
  for (const auto& [number, address] : added) text += number + " = " + address + "\n";
  return text;
}

// --- import ---

std::string_view LeftOutText(LeftOutReason reason) {
  switch (reason) {
    case LeftOutReason::kDuplicate: return "already in the directory";
    case LeftOutReason::kUnsupportedType: return "a connection type KORVELT cannot make";
    case LeftOutReason::kMalformed: return "no usable address";
    case LeftOutReason::kDirectoryFull: return "the directory is full";
  }
  return {};
}

std::vector<std::string> ImportSummary::Lines() const {
  auto count = [&](LeftOutReason reason) { return leftOutCounts[static_cast<size_t>(reason)]; };
  std::vector<std::string> lines;
  lines.push_back(std::to_string(boards) + " boards read, " + std::to_string(added) + " added.");
  lines.push_back("Left out: " + std::to_string(count(LeftOutReason::kDuplicate)) + " duplicates, " +
                  std::to_string(count(LeftOutReason::kUnsupportedType)) + " of other connection types, " +
                  std::to_string(count(LeftOutReason::kMalformed)) + " malformed, " +
                  std::to_string(count(LeftOutReason::kDirectoryFull)) + " for want of room.");
  if (numbersAdded > 0)
    lines.push_back(std::to_string(numbersAdded) + " long addresses went to the number file as *NNNN numbers.");
  if (passwordsCut > 0) lines.push_back(std::to_string(passwordsCut) + " passwords were cut to 15 characters.");
  for (const auto& [name, reason] : leftOut) lines.push_back("  " + name + ": " + std::string(LeftOutText(reason)));
  int listed = static_cast<int>(leftOut.size());
  int total = 0;
  for (int n : leftOutCounts) total += n;
  if (total > listed) lines.push_back("  ... and " + std::to_string(total - listed) + " more.");
  return lines;
}

namespace {

enum class ListConnection : uint8_t { kTelnet, kRaw, kSsh, kRlogin, kModem, kUnsupported, kUnknown };

ListConnection ConnectionOf(std::string_view type) {
  struct Name {
    std::string_view text;
    ListConnection connection;
  };
  static constexpr Name kNames[] = {
      {"telnet", ListConnection::kTelnet}, {"raw", ListConnection::kRaw},
      {"ssh", ListConnection::kSsh},       {"sshna", ListConnection::kSsh},
      {"rlogin", ListConnection::kRlogin}, {"rloginreversed", ListConnection::kRlogin},
      {"modem", ListConnection::kModem},
  };
  if (type.empty()) return ListConnection::kTelnet;  // lists leave it out for telnet boards
  for (const Name& name : kNames)
    if (EqualsNoCase(type, name.text)) return name.connection;
  return ListConnection::kUnsupported;
}

std::string_view TypeText(ListConnection connection) {
  switch (connection) {
    case ListConnection::kRaw: return "Raw";
    case ListConnection::kSsh: return "SSH";
    case ListConnection::kRlogin: return "RLogin";
    case ListConnection::kModem: return "Modem";
    default: return "Telnet";
  }
}

uint16_t DefaultPort(ListConnection connection) {
  switch (connection) {
    case ListConnection::kSsh: return kSshPort;
    case ListConnection::kRlogin: return kRloginPort;
    default: return kTelnetPort;
  }
}

std::optional<uint16_t> PortOf(const IniSection& board, ListConnection connection) {
  std::optional<std::string> text = board.Value("Port");
  if (!text || text->empty()) {
    if (connection == ListConnection::kRaw) return std::nullopt;  // raw has no usual port
    return DefaultPort(connection);
  }
  if (text->size() > 5 || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  long port = std::stol(*text);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

std::string HostText(const std::string& host) { return host.find(':') == std::string::npos ? host : "[" + host + "]"; }

// The number the modem dials for the board, or nothing when it has no usable address.
std::optional<std::string> AddressOf(const IniSection& board, ListConnection connection) {
  std::string host = board.Value("Address").value_or("");
  if (connection == ListConnection::kModem) {
    if (host.empty()) return std::nullopt;
    return host;
  }
  if (host.find_first_of(" \t;") != std::string::npos) return std::nullopt;
  std::optional<uint16_t> port = PortOf(board, connection);
  // Some lists write "host:port" in the address.
  if (size_t colon = host.find(':');
      colon != std::string::npos && host.find(':', colon + 1) == std::string::npos && !board.Value("Port")) {
    IniSection split;
    split.values.emplace_back("Port", host.substr(colon + 1));
    port = PortOf(split, connection);
    host.resize(colon);
  }
  if (host.empty() || !port) return std::nullopt;
  std::string user = board.Value("Username").value_or("");
  std::string at = HostText(host);
  if (*port != DefaultPort(connection) || connection == ListConnection::kRaw) at += ":" + std::to_string(*port);
  std::string address;
  switch (connection) {
    case ListConnection::kTelnet: address = at; break;
    case ListConnection::kRaw: address = "raw://" + at; break;
    case ListConnection::kSsh: address = "ssh://" + (user.empty() ? "" : user + "@") + at; break;
    case ListConnection::kRlogin: address = "rlogin://" + (user.empty() ? "" : user + "@") + at; break;
    default: return std::nullopt;
  }
  // Only what the modem itself would dial: no blanks, no characters a host cannot have.
  if (!std::holds_alternative<DialTarget>(ParseDialString(address, nullptr, true))) return std::nullopt;
  return address;
}

uint8_t TerminalOf(const IniSection& board) {
  std::string type = Lower(board.Value("TerminalType").value_or(""));
  if (type.find("avatar") != std::string::npos) return kAvatar;
  if (type.find("vt52") != std::string::npos) return kVt52;
  if (type == "dumb" || type == "tty" || type == "teletype") return kTeletype;
  return kAnsi;
}

// What two numbers dial, so that bbs.example.org, bbs.example.org:23 and
// telnet://bbs.example.org are the same board.
std::string CallKey(std::string_view number, const NumberBook& numbers) {
  auto target = ParseDialString(
      number, [&](std::string_view n) { return numbers.Find(n); }, true);
  if (!std::holds_alternative<DialTarget>(target)) return "number:" + NormaliseNumber(number);
  const DialTarget& t = std::get<DialTarget>(target);
  std::string scheme = t.ssh ? "ssh" : t.rlogin ? "rlogin" : t.telnet ? "telnet" : "raw";
  return scheme + "://" + Lower(t.user) + "@" + Lower(t.host) + ":" + std::to_string(t.port);
}

// Names show on the screen and go into files: no control characters.
std::string PrintableName(std::string_view name) {
  std::string text;
  for (char c : name) text += IsBinaryByte(static_cast<uint8_t>(c)) ? ' ' : c;
  return std::string(TrimmedView(text, kBlanksAndTabs));
}

bool OnlyABlankEntry(const DirectoryList& list) { return list.count == 1 && list.Slot(1).IsBlank(); }

class Importer {
 public:
  Importer(DirectoryList& list, NumberBook& numbers, const Settings& settings)
      : list_(list), numbers_(numbers), settings_(settings) {
    for (int slot = 1; slot <= list_.count; ++slot)
      if (!list_.Slot(slot).IsBlank()) calls_.push_back(CallKey(FieldValue(list_.Slot(slot).number), numbers_));
  }

  void Take(const IniSection& board) {
    ++summary_.boards;
    std::string name = PrintableName(board.name);
    if (name.empty()) name = "(no name)";
    if (board.binary || board.lineTooLong) return LeaveOut(name, LeftOutReason::kMalformed);
    ListConnection connection = ConnectionOf(board.Value("ConnectionType").value_or(""));
    if (connection == ListConnection::kUnsupported) return LeaveOut(name, LeftOutReason::kUnsupportedType);
    std::optional<std::string> address = AddressOf(board, connection);
    if (!address) return LeaveOut(name, LeftOutReason::kMalformed);
    std::string key = CallKey(*address, numbers_);
    if (std::find(calls_.begin(), calls_.end(), key) != calls_.end()) return LeaveOut(name, LeftOutReason::kDuplicate);
    bool replaceBlank = OnlyABlankEntry(list_) && summary_.added == 0;
    if (list_.Full() && !replaceBlank) return LeaveOut(name, LeftOutReason::kDirectoryFull);
    std::string number = *address;
    // A first M would send the call through the Mercury carrier.
    bool mercury = !number.empty() && (number.front() == 'M' || number.front() == 'm');
    if (number.size() > kNumberField || (mercury && connection != ListConnection::kModem)) {
      number = numbers_.Add(*address, list_);
      if (number.empty()) return LeaveOut(name, LeftOutReason::kDirectoryFull);
      ++summary_.numbersAdded;
    }
    if (number.size() > kNumberField) return LeaveOut(name, LeftOutReason::kMalformed);
    DirectoryEntry entry = MakeBlankEntry(settings_);
    SetField(entry.name, name);
    SetField(entry.number, number);
    std::string password = board.Value("Password").value_or("");
    if (password.size() > kPasswordField) ++summary_.passwordsCut;
    SetField(entry.password, password);
    entry.terminal = TerminalOf(board);
    if (!replaceBlank) ++list_.count;
    list_.Slot(list_.count) = entry;
    calls_.push_back(key);
    ++summary_.added;
  }

  ImportSummary Summary() && { return std::move(summary_); }

 private:
  void LeaveOut(const std::string& name, LeftOutReason reason) {
    ++summary_.leftOutCounts[static_cast<size_t>(reason)];
    if (summary_.leftOut.size() < ImportSummary::kMaxListed) summary_.leftOut.emplace_back(name, reason);
  }

  DirectoryList& list_;
  NumberBook& numbers_;
  const Settings& settings_;
  std::vector<std::string> calls_;
  ImportSummary summary_;
};

}  // namespace

ImportSummary ImportBbsList(std::string_view listBytes, DirectoryList& list, NumberBook& numbers,
                            const Settings& settings) {
  Importer importer(list, numbers, settings);
  IniReader reader;
  for (char c : listBytes) {
    reader.Feed(static_cast<uint8_t>(c));
    if (auto board = reader.TakeSection()) importer.Take(*board);
  }
  reader.Finish();
  if (auto board = reader.TakeSection()) importer.Take(*board);
  return std::move(importer).Summary();
}

// --- export ---

namespace {

std::string Section(std::string name, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string text = "[" + name + "]\n";
  for (const auto& [key, value] : values)
    if (!value.empty()) text += "\t" + std::string(key) + "=" + value + "\n";
  return text + "\n";
}

// An entry's values: from what its number dials, or the number itself for a real modem.
std::vector<std::pair<std::string_view, std::string>> ValuesOf(const DirectoryEntry& entry, const NumberBook& numbers) {
  std::string number = FieldValue(entry.number);
  std::string password = FieldValue(entry.password);
  static constexpr std::string_view kTerminals[] = {"dumb", "ansi", "avatar", "vt52"};
  std::string terminal(kTerminals[entry.terminal <= kVt52 ? entry.terminal : kAnsi]);
  auto target = ParseDialString(
      number, [&](std::string_view n) { return numbers.Find(n); }, true);
  if (!std::holds_alternative<DialTarget>(target))
    return {{"ConnectionType", "Modem"}, {"Address", number}, {"Password", password}, {"TerminalType", terminal}};
  const DialTarget& t = std::get<DialTarget>(target);
  ListConnection connection = t.ssh      ? ListConnection::kSsh
                              : t.rlogin ? ListConnection::kRlogin
                              : t.telnet ? ListConnection::kTelnet
                                         : ListConnection::kRaw;
  return {{"ConnectionType", std::string(TypeText(connection))},
          {"Address", t.host},
          {"Port", std::to_string(t.port)},
          {"Username", t.user},
          {"Password", password},
          {"TerminalType", terminal}};
}

}  // namespace

std::string ExportBbsList(const DirectoryList& list, const NumberBook& numbers) {
  std::string text;
  std::vector<std::string> names;
  for (int slot = 1; slot <= list.count; ++slot) {
    const DirectoryEntry& entry = list.Slot(slot);
    if (entry.IsBlank()) continue;
    std::string name = PrintableName(FieldValue(entry.name));
    std::replace(name.begin(), name.end(), ']', ')');
    std::replace(name.begin(), name.end(), '[', '(');
    if (name.empty()) name = "Entry " + std::to_string(slot);
    // A reader merges sections of one name: each gets its own.
    std::string unique = name;
    for (int n = 2; std::find(names.begin(), names.end(), Lower(unique)) != names.end(); ++n)
      unique = name + " (" + std::to_string(n) + ")";
    names.push_back(Lower(unique));
    text += Section(unique, ValuesOf(entry, numbers));
  }
  return text;
}

// --- the file ---

std::optional<std::string> ReadBbsListFile(const std::string& path, std::string& error) {
  BoundedRead read = ReadRegularFileAsWritten(path, static_cast<size_t>(kMaxListBytes));
  switch (read.refusal) {
    case ReadRefusal::kNone: return std::string(read.bytes.begin(), read.bytes.end());
    case ReadRefusal::kMissing: error = "cannot open " + path; break;
    case ReadRefusal::kNotRegular: error = path + " is not a file"; break;
    case ReadRefusal::kTooLarge: error = path + " is larger than " + std::to_string(kMaxListBytes >> 20) + " MB"; break;
    case ReadRefusal::kReadFailed: error = "cannot read " + path; break;
  }
  return std::nullopt;
}

ListImport ImportBbsListFile(const std::string& listPath, DirectoryList& list, const std::string& numberFilePath,
                             const Settings& settings) {
  ListImport result;
  std::optional<std::string> bytes = ReadBbsListFile(listPath, result.error);
  if (!bytes) return result;
  NumberBook numbers{NumberFile::Load(numberFilePath), {}};
  DirectoryList before = list;
  ImportSummary summary = ImportBbsList(*bytes, list, numbers, settings);
  std::string lines = numbers.AddedLines(FileNameOf(listPath));
  if (!lines.empty() && !AppendToFile(numberFilePath, lines)) {
    list = before;  // the entries would dial numbers that are nowhere
    result.error = "cannot add to " + numberFilePath;
    return result;
  }
  result.summary = std::move(summary);
  return result;
}

bool ExportBbsListFile(const DirectoryList& list, const std::string& listPath, const std::string& numberFilePath,
                       std::string& error) {
  NumberBook numbers{NumberFile::Load(numberFilePath), {}};
  std::string text = ExportBbsList(list, numbers);
  if (WriteFileReplacing(listPath, std::vector<uint8_t>(text.begin(), text.end()), true) == WriteResult::kOk)
    return true;
  error = "cannot write " + listPath;
  return false;
}

}  // namespace korvelt
