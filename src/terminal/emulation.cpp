// The four display emulations and the router feeding received bytes through them.
#include "terminal/emulation.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/screen_buffer.h"

namespace korvelt {

namespace {

constexpr std::array<EmulationInfo, kEmulationCount> kInfo{{
    {"TTY  ", "RAWLOG.TXT", "(T)ELETYPE", 'T', "TELETYPE"},
    {"ANSI ", "RAWLOG.ANS", "(A)NSI", 'A', "ANSI"},
    {"AVT  ", "RAWLOG.AVT", "A(V)ATAR", 'V', "AVATAR"},
    {"VT52 ", "RAWLOG.V52", "VT(5)2", '5', "VT52"},
}};

constexpr uint8_t kEndOfText = 0x1A;

// Bytes the screen writer shows as a glyph; only these are inserted in insert mode.
bool WritesGlyph(uint8_t byte) { return byte != '\r' && byte != '\n' && byte != '\b' && byte != kBel; }

constexpr uint8_t kFirstGlyph = 0x20;

// The top bit of each of the eight bytes below 20h, all looked at together: a byte below
// 20h borrows into its top bit on the subtraction, one from 80h up has that bit set
// already. The borrow may mark bytes after the first such byte too, never one before it.
uint64_t BytesBelowSpace(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTopBits = 0x8080808080808080;
  return (word - kOnes * kFirstGlyph) & ~word & kTopBits;
}

}  // namespace

const EmulationInfo& InfoOf(Emulation emulation) { return kInfo[static_cast<size_t>(emulation)]; }

Emulation EmulationFromValue(int value) {
  return value >= 0 && value < kEmulationCount ? static_cast<Emulation>(value) : Emulation::kTeletype;
}

Emulator::Emulator(Display& display, EmulationHooks hooks)
    : display_(display), hooks_(std::move(hooks)), ansi_(display), avatar_(display), vt52_(display) {}

void Emulator::SetEmulation(Emulation emulation) {
  CancelSequences();
  emulation_ = emulation;
}

void Emulator::StartCall() {
  CancelSequences();
  display_.ResetGraphicsFlags();
  avatar_.SetInsertMode(false);
}

void Emulator::CancelSequences() {
  ansi_.Cancel();
  avatar_.Cancel();
  vt52_.Cancel();
}

void Emulator::Record(std::string_view shown, bool toCurrentLine) {
  if (!hooks_.record) return;
  if (toCurrentLine != recordedToCurrentLine_) FlushRecorded();
  recordedToCurrentLine_ = toCurrentLine;
  CopyRecordedInput();
  recorded_.append(shown);
}

// Shown bytes that follow one another in the input are handed on as they lie there; only
// a break in the run (a sequence's bytes, text the emulation makes up) copies them.
void Emulator::RecordInput(std::string_view shown) {
  if (!hooks_.record) return;
  if (!recordedToCurrentLine_) FlushRecorded();
  recordedToCurrentLine_ = true;
  if (!recordedInput_.empty() && recordedInput_.data() + recordedInput_.size() != shown.data()) CopyRecordedInput();
  recordedInput_ =
      recordedInput_.empty() ? shown : std::string_view(recordedInput_.data(), recordedInput_.size() + shown.size());
}

void Emulator::CopyRecordedInput() {
  recorded_.append(recordedInput_);
  recordedInput_ = {};
}

void Emulator::FlushRecorded() {
  if (recorded_.empty()) {
    if (!recordedInput_.empty()) hooks_.record(recordedInput_, recordedToCurrentLine_);
    recordedInput_ = {};
    return;
  }
  CopyRecordedInput();
  hooks_.record(recorded_, recordedToCurrentLine_);
  recorded_.clear();
}

void Emulator::Record(uint8_t byte, bool toCurrentLine) {
  if (toCurrentLine && shownAt_ && static_cast<uint8_t>(*shownAt_) == byte) {
    RecordInput({shownAt_, 1});
    return;
  }
  char shown = static_cast<char>(byte);
  Record({&shown, 1}, toCurrentLine);
}

void Emulator::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (InAnsiSequence()) {
      size_t taken = ansi_.TakeRun(bytes);
      PassToRawLog(bytes.substr(0, taken), true);
      bytes.remove_prefix(taken);
      continue;
    }
    size_t run = GlyphRunLength(bytes);
    if (run == 0) {
      FeedByte(bytes.front());
      bytes.remove_prefix(1);
      continue;
    }
    FeedGlyphRun(bytes.substr(0, run));
    bytes.remove_prefix(run);
  }
  FlushRecorded();
}

size_t ControlFreeLength(std::string_view bytes) {
  size_t length = 0;
  uint64_t word;
  for (; length + sizeof word <= bytes.size(); length += sizeof word) {
    std::memcpy(&word, bytes.data() + length, sizeof word);
    const uint64_t below = BytesBelowSpace(word);
    if (below == 0) continue;
    if constexpr (std::endian::native == std::endian::little) return length + std::countr_zero(below) / CHAR_BIT;
    break;
  }
  while (length < bytes.size() && static_cast<uint8_t>(bytes[length]) >= kFirstGlyph) ++length;
  return length;
}

// Every byte from 20h up is an ordinary character in each emulation, outside sequences
// and Avatar insert mode.
size_t Emulator::GlyphRunLength(std::string_view bytes) const {
  if (InSequence() || (emulation_ == Emulation::kAvatar && avatar_.InsertMode())) return 0;
  return ControlFreeLength(bytes);
}

void Emulator::FeedGlyphRun(std::string_view glyphs) {
  PassToRawLog(glyphs, false);
  if (emulation_ == Emulation::kTeletype) display_.SetAttribute(kWhiteOnBlack);
  display_.WriteGlyphs(glyphs);
  RecordInput(glyphs);
}

void Emulator::Feed(uint8_t byte) {
  const char input = static_cast<char>(byte);
  FeedByte(input);
  FlushRecorded();
}

void Emulator::FeedByte(const char& input) {
  const auto byte = static_cast<uint8_t>(input);
  if (GlyphRunLength({&input, 1}) == 1) {
    FeedGlyphRun({&input, 1});
    return;
  }
  PassToRawLog({&input, 1}, InSequence());
  if (addLineFeeds_ && byte == '\r' && !InSequence()) {
    display_.WriteToScreen('\r');
    display_.WriteToScreen('\n');
    FlushRecorded();
    if (hooks_.lineEnd) hooks_.lineEnd();
    return;
  }
  shownAt_ = &input;
  switch (emulation_) {
    case Emulation::kTeletype: FeedTeletype(byte); break;
    case Emulation::kAnsi: FeedAnsi(byte); break;
    case Emulation::kAvatar: FeedAvatar(byte); break;
    case Emulation::kVt52: FeedVt52(byte); break;
  }
  shownAt_ = nullptr;
}

void Emulator::FeedTeletype(uint8_t byte) {
  display_.SetAttribute(kWhiteOnBlack);
  if (IsTeletypeControl(byte)) {
    TeletypeControl(display_, byte);
  } else {
    display_.WriteToScreen(byte);
  }
  Record(byte, true);
}

void Emulator::FeedAnsi(uint8_t byte) {
  if (ansi_.Active()) {
    ansi_.Take(byte);
    return;
  }
  if (byte == kEscape) {
    ansi_.Begin();
    return;
  }
  ShowOrControl(byte);
}

void Emulator::FeedAvatar(uint8_t byte) {
  if (ansi_.Active()) {
    ansi_.Take(byte);
    return;
  }
  if (avatar_.Active()) {
    AvatarRepeatText repeat = avatar_.Take(byte);
    for (int i = 0; i < repeat.count; ++i) display_.WriteToScreen(repeat.character);
    if (repeat.count > 0)
      Record(std::string(static_cast<size_t>(repeat.count), static_cast<char>(repeat.character)), false);
    return;
  }
  switch (byte) {
    case kEscape:  // an ANSI sequence
      ansi_.Begin();
      return;
    case kAvatarCommand:  // ^V command
      avatar_.BeginCommand();
      return;
    case kAvatarRepeat:  // ^Y repeat
      avatar_.BeginRepeat();
      return;
    default: break;
  }
  if (IsAnsiControl(byte)) {
    AnsiControl(display_, byte);
    return;
  }
  if (avatar_.InsertMode() && WritesGlyph(byte)) display_.InsertBlank();
  display_.WriteToScreen(byte);
  Record(byte, true);
}

void Emulator::FeedVt52(uint8_t byte) {
  if (vt52_.Active()) {
    vt52_.Take(byte);
    return;
  }
  if (byte == kEscape) {
    vt52_.Begin();
    return;
  }
  ShowOrControl(byte);
}

// A byte outside any sequence in ANSI or VT52: a control, or a glyph.
void Emulator::ShowOrControl(uint8_t byte) {
  if (IsAnsiControl(byte)) {
    AnsiControl(display_, byte);
  } else {
    display_.WriteToScreen(byte);
  }
  Record(byte, true);
}

bool FeedFile(Emulator& emulator, const std::filesystem::path& path, bool stopAtEndOfText) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::array<char, 1 << 16> chunk;
  while (file) {
    file.read(chunk.data(), chunk.size());
    std::string_view bytes(chunk.data(), static_cast<size_t>(file.gcount()));
    if (stopAtEndOfText) {
      size_t end = bytes.find(static_cast<char>(kEndOfText));
      if (end != std::string_view::npos) {
        emulator.Feed(bytes.substr(0, end));
        return true;
      }
    }
    emulator.Feed(bytes);
  }
  return !file.bad();
}

}  // namespace korvelt
