// The scroll-back ring, its add rules and its save to a text file.
#include "terminal/scroll_back.h"

#include <algorithm>
#include <cstring>

#include "terminal/recorder_file.h"

namespace korvelt {

namespace {

constexpr char kBackspaceByte = 0x08;

// Copies the line up to its first BS, CR or LF (the bytes that change what is stored);
// returns how many bytes were copied.
size_t CopyPlain(std::string_view line, ScrollBackBuffer::Line& text) {
  size_t plain = line.size();
  for (char stop : {kBackspaceByte, '\r', '\n'}) {
    const void* found = std::memchr(line.data(), stop, plain);
    if (found != nullptr) plain = static_cast<size_t>(static_cast<const char*>(found) - line.data());
  }
  std::memcpy(text.data(), line.data(), plain);
  return plain;
}
constexpr size_t kSaveBufferSize = 8192;

bool IsSaveNameCharacter(unsigned char c) {
  return c == '(' || c == ')' || c == '-' || (c >= '0' && c <= '9') || (c >= 0x40 && c <= 0x5A) || c == '\\' ||
         (c >= 0x5E && c <= 0x7B) || c == '}' || c == '~';
}

}  // namespace

ScrollBackBuffer::ScrollBackBuffer(int nodes) : nodes_(static_cast<size_t>(nodes < 1 ? 1 : nodes)) {
  int n = Nodes();
  for (int i = 0; i < n; ++i) {
    Node& node = nodes_[static_cast<size_t>(i)];
    node.next = (i + 1) % n;
    node.previous = (i + n - 1) % n;
    node.text.fill(kUnwritten);
  }
  lastScreen_ = ((write_ - kScreenRows) % n + n) % n;
}

// Left to right, a BS takes back the character before it, or is dropped at the start:
// the same as removing the first BS and its predecessor again and again.
size_t ScrollBackBuffer::ApplyBackspaces(std::string_view line, Line& out) {
  size_t length = 0;
  for (char c : line) {
    if (c == kBackspaceByte) {
      if (length > 0) --length;
    } else {
      out[length++] = c;
    }
  }
  return length;
}

void ScrollBackBuffer::ScrollBackAdd(std::string_view line) {
  line = line.substr(0, kLineWidth);
  Line& text = nodes_[static_cast<size_t>(write_)].text;
  size_t stored = CopyPlain(line, text);
  if (stored < line.size()) {
    Line kept;
    size_t length = ApplyBackspaces(line, kept);
    stored = 0;
    for (size_t i = 0; i < length; ++i)
      if (kept[i] != '\r' && kept[i] != '\n') text[stored++] = kept[i];
  }
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(stored), text.end(), ' ');

  if (write_ == oldest_ && screenful_) oldest_ = Next(oldest_);
  write_ = Next(write_);
  lastScreen_ = Next(lastScreen_);
  if (count_ < kCountFull) count_ = count_ + 1 < kScreenRows + 1 ? count_ + 1 : kCountFull;
  if (lastScreen_ == oldest_ && !screenful_) screenful_ = true;
  // A ring shorter than a screen is full as soon as it has gone round once.
  if (!screenful_ && write_ == oldest_) screenful_ = true;
}

bool ScrollBackBuffer::Unwritten(int node) const {
  for (char c : Text(node))
    if (c != kUnwritten) return false;
  return true;
}

std::string ScrollBackBuffer::TrimmedText(int node) const {
  if (Unwritten(node)) return {};
  const Line& text = Text(node);
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.data(), end);
}

std::vector<std::string> ScrollBackBuffer::StoredLines() const {
  std::vector<std::string> lines;
  if (Empty()) return lines;
  int node = oldest_;
  do {
    lines.push_back(TrimmedText(node));
    node = Next(node);
  } while (node != write_);
  return lines;
}

std::string FilteredSaveName(std::string_view typed) {
  std::string name;
  for (char c : typed)
    if (IsSaveNameCharacter(static_cast<unsigned char>(c))) name += c;
  return name.empty() ? "NONAME" : name;
}

bool SaveScrollBack(const ScrollBackBuffer& buffer, const std::string& path, const Clock& clock,
                    const ErrorReporter& report) {
  RecorderFile file(clock, kSaveBufferSize);
  switch (file.Open(path)) {
    case RecorderFile::OpenResult::kCannotCreate: report(ErrorNumber::kCannotCreate, kBufferDumpName); return false;
    case RecorderFile::OpenResult::kCannotAppend: report(ErrorNumber::kCannotAppend, kBufferDumpName); return false;
    case RecorderFile::OpenResult::kOk: break;
  }
  bool written = file.Created() || file.Write(std::string(ScrollBackBuffer::kLineWidth, '-') + "\r\n");
  for (const std::string& line : buffer.StoredLines()) {
    if (!written) break;
    written = file.Write(line + "\r\n");
  }
  if (!written) {
    file.Discard();
    report(ErrorNumber::kCannotClose, kBufferDumpName);
    return false;
  }
  if (!file.Close()) {
    report(ErrorNumber::kCannotClose, kBufferDumpName);
    return false;
  }
  return true;
}

}  // namespace korvelt
