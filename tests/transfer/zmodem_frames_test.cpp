// ZMODEM framing: exact hex headers, round trips through the reader byte by byte,
// escaping, damaged and oversized subpackets, and cancel by CAN.
#include "transfer/zmodem_frames.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer/transfer_test_support.h"

namespace korvelt::zmodem {
namespace {

using Event = FrameReader::Event;

struct Seen {
  std::vector<Event> events;
  std::vector<Header> headers;
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t> ends;
};

Seen FeedOneByOne(FrameReader& reader, const std::vector<uint8_t>& bytes) {
  Seen seen;
  for (uint8_t byte : bytes) {
    Event event;
    reader.Feed(&byte, 1, event);
    if (event == Event::kNone) continue;
    seen.events.push_back(event);
    if (event == Event::kHeader) seen.headers.push_back(reader.LastHeader());
    if (event == Event::kData) {
      seen.data.push_back(reader.Data());
      seen.ends.push_back(reader.DataEnd());
    }
  }
  return seen;
}

Seen FeedAtOnce(FrameReader& reader, const std::vector<uint8_t>& bytes) {
  Seen seen;
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    Event event;
    const size_t used = reader.Feed(p, left, event);
    p += used;
    left -= used;
    if (event == Event::kNone) continue;
    seen.events.push_back(event);
    if (event == Event::kHeader) seen.headers.push_back(reader.LastHeader());
    if (event == Event::kData) seen.data.push_back(reader.Data());
  }
  return seen;
}

TEST(ZmodemFrames, HexHeaderIsByteExact) {
  FrameWriter writer;
  std::vector<uint8_t> out;
  writer.WriteHeader(out, HeaderFormat::kHex, Header::WithFlags(ZRINIT, 0x23));
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "**\x18"
            "B0100000023be50\r\x8a\x11");
  out.clear();
  writer.WriteHeader(out, HeaderFormat::kHex, Header::WithPosition(ZFIN, 0));
  EXPECT_EQ(out.back(), 0x8A);  // no XON after ZFIN
}

TEST(ZmodemFrames, HeadersAndSubpacketsRoundTripInEveryFormat) {
  const std::string payload = korvelt::testing::PatternBytes(3000);
  for (HeaderFormat format : {HeaderFormat::kHex, HeaderFormat::kBin16, HeaderFormat::kBin32}) {
    for (bool escapeControl : {false, true}) {
      FrameWriter writer;
      writer.SetEscapeControl(escapeControl);
      std::vector<uint8_t> out;
      const bool crc32 = format == HeaderFormat::kBin32;
      writer.WriteHeader(out, format, Header::WithPosition(ZDATA, 0x12345678));
      const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
      writer.WriteData(out, crc32, bytes, 1024, kCrcG);
      writer.WriteData(out, crc32, bytes + 1024, 1024, kCrcQ);
      writer.WriteData(out, crc32, bytes + 2048, 952, kCrcE);
      const size_t dataEnd = out.size();
      writer.WriteHeader(out, format, Header::WithPosition(ZEOF, 3000));
      // Flow-control characters and ZDLE never travel raw; with escaping, no control character does.
      const size_t headerEnd = format == HeaderFormat::kHex ? 21 : 0;
      for (size_t i = headerEnd; i < dataEnd; ++i) {
        const uint8_t byte = out[i];
        if (byte == kDle) {
          ++i;
          continue;
        }
        EXPECT_FALSE((byte & 0x7F) == 0x11 || (byte & 0x7F) == 0x13 || byte == 0x10 || byte == 0x90) << i;
        if (escapeControl) {
          EXPECT_NE(byte & 0x60, 0) << i;
        }
      }
      for (bool oneByOne : {true, false}) {
        FrameReader reader;
        const Seen seen = oneByOne ? FeedOneByOne(reader, out) : FeedAtOnce(reader, out);
        ASSERT_EQ(seen.headers.size(), 2u);
        EXPECT_EQ(seen.headers[0].Position(), 0x12345678u);
        EXPECT_EQ(seen.headers[1].type, ZEOF);
        ASSERT_EQ(seen.data.size(), 3u);
        std::string joined;
        for (const auto& d : seen.data) joined.append(d.begin(), d.end());
        EXPECT_EQ(joined, payload);
        if (oneByOne) {
          EXPECT_EQ(seen.ends, (std::vector<uint8_t>{kCrcG, kCrcQ, kCrcE}));
        }
      }
    }
  }
}

std::vector<uint8_t> DataFrame(size_t size) {
  FrameWriter writer;
  std::vector<uint8_t> out;
  writer.WriteHeader(out, HeaderFormat::kBin32, Header::WithPosition(ZDATA, 0));
  const std::string payload = korvelt::testing::PatternBytes(size);
  writer.WriteData(out, true, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), kCrcW);
  return out;
}

TEST(ZmodemFrames, SubpacketsUpTo8KAreAcceptedLargerOnesRefused) {
  FrameReader reader;
  EXPECT_EQ(FeedAtOnce(reader, DataFrame(8192)).events, (std::vector<Event>{Event::kHeader, Event::kData}));
  EXPECT_EQ(FeedAtOnce(reader, DataFrame(8193)).events, (std::vector<Event>{Event::kHeader, Event::kBadData}));
}

TEST(ZmodemFrames, DamageIsReportedAndTheReaderRecovers) {
  auto frame = DataFrame(500);
  frame[200] ^= 0x01;
  auto good = DataFrame(10);
  frame.insert(frame.end(), good.begin(), good.end());
  FrameReader reader;
  EXPECT_EQ(FeedOneByOne(reader, frame).events,
            (std::vector<Event>{Event::kHeader, Event::kBadData, Event::kHeader, Event::kData}));

  std::vector<uint8_t> header;
  FrameWriter().WriteHeader(header, HeaderFormat::kHex, Header::WithPosition(ZRPOS, 77));
  header[6] = 'f';  // a damaged hex digit
  EXPECT_EQ(FeedOneByOne(reader, header).events, std::vector<Event>{Event::kBadHeader});
}

TEST(ZmodemFrames, FiveCansCancelAnywhere) {
  const std::vector<uint8_t> cans(5, kDle);
  for (size_t cut : {size_t{0}, size_t{9}, size_t{300}}) {
    auto bytes = DataFrame(400);
    bytes.resize(cut);
    bytes.insert(bytes.end(), cans.begin(), cans.end());
    FrameReader reader;
    const Seen seen = FeedOneByOne(reader, bytes);
    ASSERT_FALSE(seen.events.empty()) << cut;
    EXPECT_EQ(seen.events.back(), Event::kCancelled) << cut;
  }
}

}  // namespace
}  // namespace korvelt::zmodem
