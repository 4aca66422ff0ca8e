// libFuzzer target: hostile bytes into the program's small parsers (and the name and check
// rules the transfers share), each with the bound it promises. The first byte chooses the parser (its row in kParsers,
// so seeds stay valid as rows are added); the rest is its input. A new parser is one more row.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "automation/key_tokens.h"
#include "automation/macro_file.h"
#include "automation/smart_responder.h"
#include "core/settings.h"
#include "iemsi/iemsi_negotiation.h"
#include "platform/keyboard_decoder.h"
#include "platform/rfc2217_engine.h"
#include "platform/screen_buffer.h"
#include "transfer/crc.h"
#include "transfer/file_names.h"
#include "transfer/zmodem_sentry.h"

namespace {

using namespace korvelt;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxNameBytes = 255;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string_view Text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The parts of the input between NUL bytes.
std::vector<std::string> Parts(const Bytes& bytes) {
  std::vector<std::string> parts(1);
  for (uint8_t byte : bytes) {
    if (byte == 0)
      parts.emplace_back();
    else
      parts.back().push_back(static_cast<char>(byte));
  }
  return parts;
}

const Settings& SomeSettings() {
  static const Settings settings = [] {
    Settings s;
    ApplyDefaults(s, "/tmp/");
    s.userName = "JANE DOE";
    return s;
  }();
  return settings;
}

// Key tokens, the macro notation and KEYS=: an expansion never outgrows its bound, the
// text as a macro expands like any other.
void KeyTokens(const Bytes& bytes) {
  bool quit = false;
  TokenContext context{SomeSettings(), quit};
  Require(ExpandKeyTokens(Text(bytes), context).size() <= kMaxKeyText);
  MacroSet macros;
  std::vector<std::string> parts = Parts(bytes);
  for (size_t i = 0; i < parts.size() && i < MacroSet::kCount; ++i) macros.Set(static_cast<int>(i) + 1, parts[i]);
  for (int number = 0; number <= MacroSet::kCount + 1; ++number)
    Require(ExpandMacro(macros, number, context, "pass*WORD").size() <= kMaxKeyText * 2);
}

// The command line, each NUL-separated part a parameter.
void CommandLineParameters(const Bytes& bytes) {
  std::vector<std::string> parameters = Parts(bytes);
  CommandLine line = ParseCommandLine(parameters);
  AsksForVersion(parameters);
  AsksForHelp(parameters);
  AsksForStandardOption(parameters);
  if (line.keys) Require(line.keys->size() <= bytes.size());
  for (const std::string& list : line.fileLists) Require(list.size() <= bytes.size());
}

// The keyboard decoder, bytes arriving in bursts with pauses between them: at most two
// keys a byte (a lone 8-bit byte is meta: ESC and the key), its mouse queue bounded,
// every wait ending.
void Keyboard(const Bytes& bytes) {
  for (auto profile : {KeyboardDecoder::Profile::kXterm, KeyboardDecoder::Profile::kLinuxConsole}) {
    KeyboardDecoder decoder(profile);
    int64_t now = 0;
    size_t keys = 0;
    for (uint8_t byte : bytes) {
      if (byte == 0xFE) {  // a pause long enough to end any wait
        now += 1000;
        decoder.Expire(now);
        continue;
      }
      decoder.Feed(byte, now);
      now += 1;
    }
    decoder.Expire(now + 1000);
    Require(decoder.DeadlineMs() < 0 || decoder.DeadlineMs() > now + 1000);
    while (decoder.NextKey() >= 0) ++keys;
    size_t mice = 0;
    while (decoder.NextMouse()) ++mice;
    Require(keys <= 2 * bytes.size());
    Require(mice <= KeyboardDecoder::kMaxQueuedMouseEvents);
  }
}

// The COM-PORT-OPTION engine: the data never outgrows what came, and the replies to it
// are a few bytes per byte at most.
void NetworkSerial(const Bytes& bytes) {
  Rfc2217Engine engine;
  engine.Start(LineParameters{}, true, true);
  size_t start = engine.TakeOutput().size();
  std::vector<uint8_t> data;
  size_t half = bytes.size() / 2;
  engine.Receive(bytes.data(), half, data);
  engine.Receive(bytes.data() + half, bytes.size() - half, data);
  Require(data.size() <= bytes.size());
  std::vector<uint8_t> replies = engine.TakeOutput();
  // Each refusal is 3 bytes for 3; the port's state (about 80 bytes) goes once per DO.
  Require(replies.size() <= start + bytes.size() * 40);
  engine.Send(data.data(), data.size());
  Require(engine.TakeOutput().size() <= 2 * data.size());
}

// The smart responder on a screen holding the text.
void Responder(const Bytes& bytes) {
  ScreenBuffer screen;
  int row = 1, column = 1;
  for (uint8_t byte : bytes) {
    if (byte == '\n' || column > ScreenBuffer::kColumns) {
      ++row;
      column = 1;
      if (row > ScreenBuffer::kRows) row = 1;
      if (byte == '\n') continue;
    }
    screen.PutCharacter(column++, row, byte);
  }
  Require(SmartResponder(screen).size() <= 1024);
}

// The IEMSI negotiation, both packets: a board's EMSI_REQ, IRQ, ISI, ACK and NAK with
// time passing between the bytes; its actions stay bounded.
void Iemsi(const Bytes& bytes) {
  IemsiPacket packet;
  packet.title = "FUZZ";
  packet.name = "JANE DOE";
  packet.password = "SECRET";
  IemsiNegotiation negotiation;
  negotiation.Start(packet);
  int64_t now = 0;
  size_t actions = 0;
  for (uint8_t byte : bytes) {
    if (byte == 0xFE) {
      now += 5000;
      negotiation.Tick(now);
    } else {
      negotiation.Feed(byte, now++);
    }
    for (const IemsiAction& action : negotiation.TakeActions()) {
      ++actions;
      Require(action.text.size() <= 4 * IemsiNegotiation::kPacketLimit);
    }
  }
  negotiation.FeedText(Text(bytes), now);
  negotiation.Tick(now + IemsiNegotiation::kNegotiationMs + 1);
  actions += negotiation.TakeActions().size();
  Require(actions <= 8 + bytes.size());
  Require(negotiation.State() != IemsiState::kNegotiating);
}

// A name a remote sends with a file: one harmless component, free in a directory that
// already holds it in another case.
void ReceivedName(const Bytes& bytes) {
  std::string name = SafeReceivedName(Text(bytes));
  Require(!name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes);
  Require(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
  for (char c : name) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  static const std::string directory = [] {
    std::string pattern = "/tmp/korvelt-parser-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  for (const auto& entry : std::filesystem::directory_iterator(directory)) std::filesystem::remove_all(entry.path());
  std::string planted = name;
  for (char& c : planted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ofstream(directory + "/" + planted).put('x');
  std::string free = FreeNameFor(directory, name);
  Require(free.size() <= kMaxNameBytes && !FindWithoutCase(directory, free));
  Require(FindWithoutCase(directory, name).has_value());
}

// The checks the transfers use: any split of the bytes gives the same result.
void Checks(const Bytes& bytes) {
  size_t half = bytes.size() / 3;
  const uint8_t* data = bytes.data();
  Require(UpdateCrc16(UpdateCrc16(0, data, half), data + half, bytes.size() - half) ==
          UpdateCrc16(0, data, bytes.size()));
  Require(UpdateCrc32(UpdateCrc32(0xFFFFFFFF, data, half), data + half, bytes.size() - half) ==
          UpdateCrc32(0xFFFFFFFF, data, bytes.size()));
  uint16_t crc16 = 0;
  for (uint8_t byte : bytes) crc16 = UpdateCrc16(crc16, byte);
  Require(crc16 == UpdateCrc16(0, data, bytes.size()));
  Checksum8(data, bytes.size());
}

// The automatic ZMODEM start: fed in three runs cut where the input's first two bytes say,
// it is seen exactly when the whole holds ZDLE "B00".
void ZmodemStart(const Bytes& bytes) {
  if (bytes.size() < 2) return;
  const std::string_view whole = Text(bytes).substr(2);
  const size_t first = std::min<size_t>(bytes[0], whole.size());
  const size_t second = std::min<size_t>(first + bytes[1], whole.size());
  ZmodemSentry sentry;
  sentry.Feed(whole.substr(0, first), false);
  sentry.Feed(whole.substr(first, second - first), false);
  sentry.Feed(whole.substr(second), false);
  Require(sentry.StartSeen() == (whole.find("\x18"
                                            "B00") != std::string_view::npos));
  sentry.Clear();
  Require(!sentry.StartSeen());
}

struct Parser {
  const char* name;
  void (*parse)(const Bytes& bytes);
};

const Parser kParsers[] = {
    {"key tokens", KeyTokens},       {"command line", CommandLineParameters},
    {"keyboard", Keyboard},          {"rfc2217", NetworkSerial},
    {"smart responder", Responder},  {"iemsi", Iemsi},
    {"received name", ReceivedName}, {"checks", Checks},
    {"zmodem start", ZmodemStart},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || data[0] >= std::size(kParsers)) return 0;
  kParsers[data[0]].parse(Bytes(data + 1, data + size));
  return 0;
}
