// The scroll-back buffer: a fixed ring of the most recent received lines, its save to a
// ".BUF" text file, and the file-name filter the snapshot save shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/script_text.h"  // UpperCased
#include "core/error_reporter.h"
#include "platform/clock.h"

namespace korvelt {

class ScrollBackBuffer {
 public:
  static constexpr int kLineWidth = 80;
  // The ring is as large as it may be: memory is always enough here.
  static constexpr int kMaxNodes = 736;
  static constexpr int kScreenRows = 24;
  // count stops at this value once the 25th line is stored.
  static constexpr int kCountFull = 255;
  // A node never written holds these; the viewer shows it as a blank row.
  static constexpr char kUnwritten = '+';

  using Line = std::array<char, kLineWidth>;

  // nodes is for tests; the program uses kMaxNodes.
  explicit ScrollBackBuffer(int nodes = kMaxNodes);

  // Stores one received line (a span of bytes, at most 80 used): BS rules, CR and LF
  // removed, padded to 80. A full ring drops its oldest line. No allocation.
  void ScrollBackAdd(std::string_view line);
  void ScrollBackAdd(uint8_t byte) { ScrollBackAdd(std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

  int Nodes() const { return static_cast<int>(nodes_.size()); }
  int Oldest() const { return oldest_; }
  int Write() const { return write_; }
  int LastScreen() const { return lastScreen_; }
  bool Screenful() const { return screenful_; }
  int Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  int Next(int node) const { return nodes_[static_cast<size_t>(node)].next; }
  int Previous(int node) const { return nodes_[static_cast<size_t>(node)].previous; }
  const Line& Text(int node) const { return nodes_[static_cast<size_t>(node)].text; }
  // The node's line without its trailing blanks; a never-written node gives "".
  std::string TrimmedText(int node) const;
  bool Unwritten(int node) const;

  // The stored lines from oldest to the one before write, trailing blanks removed.
  std::vector<std::string> StoredLines() const;

  // Set while the viewer runs: the session refuses ALT-Y, transfers and its own help.
  bool viewerActive = false;

 private:
  struct Node {
    int next = 0;
    Line text;
    int previous = 0;
  };
  static size_t ApplyBackspaces(std::string_view line, Line& out);

  std::vector<Node> nodes_;
  int oldest_ = 0, write_ = 0, lastScreen_ = 0;
  bool screenful_ = false;
  int count_ = 0;
};

// A name typed for a save kept to file-name characters: ( ) - digits @ A..Z \ ^ _ ` a..z
// { } ~; "NONAME" when nothing is left. The caller adds the extension.
std::string FilteredSaveName(std::string_view typed);

inline constexpr std::string_view kAutoBufferFile = "AUTO.BUF";
inline constexpr std::string_view kBufferDumpName = "BUFFER DUMP";

// Appends the stored lines to path (after a line of 80 '-' when the file exists), or
// creates it; CR LF line ends. Errors 19, 20, 21 "BUFFER DUMP". False when it failed.
bool SaveScrollBack(const ScrollBackBuffer& buffer, const std::string& path, const Clock& clock,
                    const ErrorReporter& report);

}  // namespace korvelt
