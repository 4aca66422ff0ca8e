// The four display emulations and the router feeding received bytes through them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/ansi_display.h"
#include "terminal/avatar_display.h"
#include "terminal/display.h"
#include "terminal/vt52_display.h"

namespace korvelt {

enum class Emulation : uint8_t { kTeletype = 0, kAnsi = 1, kAvatar = 2, kVt52 = 3 };
constexpr int kEmulationCount = 4;

struct EmulationInfo {
  std::string_view statusText;  // the status bar's emulation field
  std::string_view rawLogFile;
  std::string_view menuLabel;  // as offered by the display type menu
  char menuKey;
  std::string_view name;  // as error messages name it
};

const EmulationInfo& InfoOf(Emulation emulation);
// A stored emulation byte; a value out of range falls back to Teletype.
Emulation EmulationFromValue(int value);
// How many bytes lead the text before its first control byte (one below 20h), looked at
// eight at a time.
size_t ControlFreeLength(std::string_view bytes);

// Where received bytes go besides the screen, a run of bytes at a time: a run of glyphs
// written in one go, or a single byte. Every member may be left empty.
struct EmulationHooks {
  // Every byte fed, unchanged, including those a sequence takes; insideSequence tells
  // whether a sequence was in progress when the run came (never for a run of glyphs).
  std::function<void(std::string_view bytes, bool insideSequence)> rawLog;
  // The common recording (script window, capture, printer and, when toCurrentLine,
  // the scroll-back line) of bytes that were shown. The shown bytes of one Feed come in
  // as few calls as their toCurrentLine and the line ends allow.
  std::function<void(std::string_view shown, bool toCurrentLine)> record;
  // A CR shown as CR LF with add line feeds on: the scroll-back and capture lines end.
  std::function<void()> lineEnd;
};

// Feeds received bytes through the current emulation. A sequence keeps its place between
// bytes, so the same bytes give the same screen however they are split.
class Emulator {
 public:
  explicit Emulator(Display& display, EmulationHooks hooks = {});

  Emulation Current() const { return emulation_; }
  // Switching drops a sequence in progress; the attribute is kept.
  void SetEmulation(Emulation emulation);
  void SetAddLineFeeds(bool on) { addLineFeeds_ = on; }
  bool AddLineFeeds() const { return addLineFeeds_; }
  // A call starts: ANSI bold and blink off, Avatar insert mode off, no sequence pending.
  void StartCall();
  bool InSequence() const { return ansi_.Active() || avatar_.Active() || vt52_.Active(); }
  bool AvatarInsertMode() const { return avatar_.InsertMode(); }
  EmulationHooks& Hooks() { return hooks_; }
  // Off: the rawLog hook is not called (nothing takes the bytes now).
  void SetRawLogging(bool on) { rawLogging_ = on; }
  // Hands what was shown so far to the record hook; for a hook of the display that
  // changes where shown bytes go from here on (printer capture).
  void FlushRecorded();

  void Feed(uint8_t byte);
  // The same as feeding each byte; runs of plain characters are written in one go.
  void Feed(std::string_view bytes);

 private:
  // input lies in what is being fed, or is the caller's own, and stays there until the
  // shown bytes are handed on at the end of the feed.
  void FeedByte(const char& input);
  // An ANSI sequence in progress takes the bytes that follow, in ANSI and in Avatar alike.
  bool InAnsiSequence() const {
    return ansi_.Active() && (emulation_ == Emulation::kAnsi || emulation_ == Emulation::kAvatar);
  }
  void PassToRawLog(std::string_view bytes, bool insideSequence) {
    if (rawLogging_ && hooks_.rawLog) hooks_.rawLog(bytes, insideSequence);
  }
  // The length of the run of plain glyphs at the start of bytes, which can be written
  // in one go; 0 while a sequence is in progress.
  size_t GlyphRunLength(std::string_view bytes) const;
  void FeedGlyphRun(std::string_view glyphs);
  void FeedTeletype(uint8_t byte);
  void FeedAnsi(uint8_t byte);
  void FeedAvatar(uint8_t byte);
  void FeedVt52(uint8_t byte);
  void ShowOrControl(uint8_t byte);
  void Record(std::string_view shown, bool toCurrentLine);
  void Record(uint8_t byte, bool toCurrentLine);
  // shown lies in what is being fed and is shown on the current line.
  void RecordInput(std::string_view shown);
  void CopyRecordedInput();
  void CancelSequences();

  Display& display_;
  EmulationHooks hooks_;
  Emulation emulation_ = Emulation::kTeletype;
  bool addLineFeeds_ = false;
  bool rawLogging_ = true;
  // Shown bytes not yet handed to the record hook, those copied and then the run of them
  // that is still in the input; empty outside Feed.
  std::string recorded_;
  std::string_view recordedInput_;
  const char* shownAt_ = nullptr;  // the byte FeedByte is at, where the input has it
  bool recordedToCurrentLine_ = true;
  AnsiSequence ansi_;
  AvatarCommand avatar_;
  Vt52Sequence vt52_;
};

// Feeds a whole file through the emulator without a line (replays, benchmarks). With
// stopAtEndOfText a 1Ah byte ends it, as it ends a text file. False when it cannot be read.
bool FeedFile(Emulator& emulator, const std::filesystem::path& path, bool stopAtEndOfText = false);

}  // namespace korvelt
