// The protocol engines against each other in virtual time: every protocol and awkward
// sizes, noisy lines, streaming errors, cancels from either side, time-outs, crash
// recovery, file management and hostile names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "transfer/crc.h"
#include "transfer/transfer_kit.h"
#include "transfer/transfer_test_support.h"

namespace korvelt {
namespace {

using testing::LinkOptions;
using testing::MemorySource;
using testing::PatternBytes;
using testing::RunLinked;
using testing::ScratchDirectory;

const std::vector<size_t> kSizes = {0, 1, 127, 128, 129, 1023, 1024, 1025, 100000};

std::vector<MemorySource::File> SizedFiles() {
  std::vector<MemorySource::File> files;
  for (size_t size : kSizes)
    files.push_back({"f" + std::to_string(size), PatternBytes(size, static_cast<uint32_t>(size))});
  return files;
}

// XMODEM keeps the padding of the last block: the data, then 1Ah up to a whole block.
std::string Padded(const std::string& bytes) {
  std::string padded = bytes;
  padded.resize((bytes.size() + 127) / 128 * 128, '\x1A');
  return padded;
}

struct Transfer {
  explicit Transfer(KitProtocol protocol, std::vector<MemorySource::File> files, std::string xmodemName = "got",
                    int zmodemSubpacket = 1024)
      : source(std::move(files)), sink(dir.Path()) {
    TransferRequest request;
    request.protocol = protocol;
    request.zmodem.subpacketSize = zmodemSubpacket;
    request.upload = true;
    sender = MakeTransferEngine(request, sink, source, senderCallbacks);
    request.upload = false;
    request.files = {xmodemName};
    receiver = MakeTransferEngine(request, sink, source, receiverCallbacks);
    receiverCallbacks.onLog = [this](TransferLogEvent event, const TransferStatus& status) {
      if (event == TransferLogEvent::kFileDone) received.push_back(status.fileName);
      if (event == TransferLogEvent::kFileSkipped) skipped.push_back(status.fileName);
    };
  }
  testing::LinkOutcome Run(const LinkOptions& options = {}) { return RunLinked(*sender, *receiver, clock, options); }

  ScratchDirectory dir;
  MemorySource source;
  DirectorySink sink;
  TransferCallbacks senderCallbacks, receiverCallbacks;
  std::unique_ptr<TransferEngine> sender, receiver;
  std::vector<std::string> received, skipped;
  FakeClock clock;
};

class BatchProtocols : public ::testing::TestWithParam<KitProtocol> {};

TEST_P(BatchProtocols, EverySizeArrivesWhole) {
  Transfer transfer(GetParam(), SizedFiles());
  const auto outcome = transfer.Run();
  ASSERT_TRUE(outcome.bothFinished);
  EXPECT_EQ(outcome.senderResult, 0);
  EXPECT_EQ(outcome.receiverResult, 0);
  for (const auto& file : SizedFiles()) EXPECT_EQ(transfer.dir.Read(file.name), file.bytes) << file.name;
  EXPECT_EQ(transfer.received.size(), kSizes.size());
}

INSTANTIATE_TEST_SUITE_P(Transfer, BatchProtocols,
                         ::testing::Values(KitProtocol::kZmodem, KitProtocol::kYmodem, KitProtocol::kYmodemG));

class SingleFileProtocols : public ::testing::TestWithParam<KitProtocol> {};

TEST_P(SingleFileProtocols, EverySizeArrivesPadded) {
  for (size_t size : kSizes) {
    const std::string bytes = PatternBytes(size);
    Transfer transfer(GetParam(), {{"source", bytes}});
    const auto outcome = transfer.Run();
    EXPECT_EQ(outcome.senderResult, 0) << size;
    EXPECT_EQ(outcome.receiverResult, 0) << size;
    EXPECT_EQ(transfer.dir.Read("got"), Padded(bytes)) << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Transfer, SingleFileProtocols,
                         ::testing::Values(KitProtocol::kXmodem, KitProtocol::kXmodemCrc, KitProtocol::kXmodem1K,
                                           KitProtocol::kXmodem1KG));

class RetryingProtocols : public ::testing::TestWithParam<KitProtocol> {};

TEST_P(RetryingProtocols, ANoisyLineIsRecoveredFrom) {
  const std::string bytes = PatternBytes(200000, 5);
  Transfer transfer(GetParam(), {{"noisy", bytes}}, "noisy");
  LinkOptions noisy;
  noisy.damageEvery = 5000;
  noisy.damageBackEvery = 50;
  const auto outcome = transfer.Run(noisy);
  EXPECT_EQ(outcome.senderResult, 0);
  EXPECT_EQ(outcome.receiverResult, 0);
  EXPECT_GT(transfer.receiver->Status().totalErrors, 0);
  const std::string got = transfer.dir.Read("noisy");
  EXPECT_TRUE(got.substr(0, bytes.size()) == bytes) << got.size();
}

INSTANTIATE_TEST_SUITE_P(Transfer, RetryingProtocols,
                         ::testing::Values(KitProtocol::kZmodem, KitProtocol::kYmodem, KitProtocol::kXmodem,
                                           KitProtocol::kXmodemCrc));

// One byte in 2000 damaged spoils nearly every 8 KB subpacket: the sender falls back to
// small ones after each error, grows them again over clean stretches, and the errors,
// counted per position, never add up to giving in.
TEST(TransferEngines, ZmodemSubpacketsShrinkOnANoisyLineAndGrowAgain) {
  for (int subpacket : {1024, 8192}) {
    const std::string bytes = PatternBytes(600000, 9);
    Transfer transfer(KitProtocol::kZmodem, {{"noisy", bytes}}, "noisy", subpacket);
    std::vector<int> sizes;
    transfer.senderCallbacks.onStatus = [&sizes](const TransferStatus& status) {
      if (sizes.empty() || sizes.back() != status.blockSize) sizes.push_back(status.blockSize);
    };
    LinkOptions noisy;
    noisy.damageEvery = 2000;
    noisy.damageBackEvery = 2000;
    const auto outcome = transfer.Run(noisy);
    EXPECT_EQ(outcome.senderResult, 0) << subpacket;
    EXPECT_EQ(outcome.receiverResult, 0) << subpacket;
    EXPECT_TRUE(transfer.dir.Read("noisy") == bytes) << subpacket;
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), subpacket);
    const auto smallest = std::min_element(sizes.begin(), sizes.end());
    EXPECT_EQ(*smallest, 128) << subpacket;
    EXPECT_GT(*std::max_element(smallest, sizes.end()), 128) << "grew again: " << subpacket;
    EXPECT_GT(transfer.sender->Status().totalErrors, 20) << subpacket;
  }
}

TEST(TransferEngines, StreamingProtocolsEndOnTheFirstError) {
  for (KitProtocol protocol : {KitProtocol::kYmodemG, KitProtocol::kXmodem1KG}) {
    Transfer transfer(protocol, {{"f", PatternBytes(100000)}});
    LinkOptions noisy;
    noisy.damageEvery = 20000;
    const auto outcome = transfer.Run(noisy);
    EXPECT_EQ(outcome.receiverResult, ToInt(TransferCode::kStreamingError));
    EXPECT_EQ(outcome.senderResult, ToInt(TransferCode::kCancelledByRemote));
  }
}

TEST(TransferEngines, EitherSideCanCancel) {
  for (KitProtocol protocol : {KitProtocol::kZmodem, KitProtocol::kYmodem, KitProtocol::kXmodem1KG}) {
    for (bool senderCancels : {true, false}) {
      Transfer transfer(protocol, {{"f", PatternBytes(300000)}}, "f");
      LinkOptions options;
      (senderCancels ? options.cancelSenderAfterBytes : options.cancelReceiverAfterBytes) = 50000;
      const auto outcome = transfer.Run(options);
      const int cancelled = ToInt(TransferCode::kCancelledLocally), byRemote = ToInt(TransferCode::kCancelledByRemote);
      EXPECT_EQ(outcome.senderResult, senderCancels ? cancelled : byRemote) << static_cast<int>(protocol);
      EXPECT_EQ(outcome.receiverResult, senderCancels ? byRemote : cancelled) << static_cast<int>(protocol);
      EXPECT_LT(outcome.elapsedMs, 5000);  // at once, not by time-out
    }
  }
}

TEST(TransferEngines, ASilentLineTimesOut) {
  for (KitProtocol protocol : {KitProtocol::kZmodem, KitProtocol::kYmodem, KitProtocol::kXmodemCrc}) {
    ScratchDirectory dir;
    DirectorySink sink(dir.Path());
    MemorySource source({});
    TransferCallbacks callbacks;
    TransferRequest request;
    request.protocol = protocol;
    request.files = {"x"};
    auto receiver = MakeTransferEngine(request, sink, source, callbacks);
    FakeClock clock;
    receiver->Start(clock.MonotonicMs());
    while (!receiver->Finished() && receiver->Deadline() >= 0) {
      clock.Advance(receiver->Deadline() - clock.MonotonicMs());
      receiver->TimePassed(clock.MonotonicMs());
    }
    EXPECT_EQ(receiver->Result(), ToInt(TransferCode::kTimedOut)) << static_cast<int>(protocol);
    EXPECT_GE(clock.MonotonicMs() - 1000000, 50000) << static_cast<int>(protocol);
  }
}

// The ZMODEM receiver fed one frame over and over, a tenth of a second apart, with its
// deadlines kept: it ends by itself, whatever the frame.
struct Flooded {
  int result = -1;
  int64_t elapsedMs = 0;
};
Flooded FloodZmodemReceiver(const std::vector<uint8_t>& opening, const std::vector<uint8_t>& frame) {
  ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  TransferCallbacks callbacks;
  ZmodemReceiver receiver(sink, {}, {}, callbacks);
  FakeClock clock;
  const int64_t start = clock.MonotonicMs();
  receiver.Start(start);
  receiver.Received(opening.data(), opening.size(), clock.MonotonicMs());
  for (int i = 0; i < 10000 && !receiver.Finished(); ++i) {
    clock.Advance(100);
    if (receiver.Deadline() >= 0 && clock.MonotonicMs() >= receiver.Deadline())
      receiver.TimePassed(clock.MonotonicMs());
    if (!receiver.Finished()) receiver.Received(frame.data(), frame.size(), clock.MonotonicMs());
    receiver.TakeOutput();
  }
  return {receiver.Finished() ? receiver.Result() : -1, clock.MonotonicMs() - start};
}

std::vector<uint8_t> ZmodemFrame(uint8_t type, uint32_t position = 0, const std::string& data = {}) {
  std::vector<uint8_t> frame;
  zmodem::FrameWriter writer;
  writer.WriteHeader(frame, data.empty() ? zmodem::HeaderFormat::kHex : zmodem::HeaderFormat::kBin32,
                     zmodem::Header::WithPosition(type, position));
  if (!data.empty())
    writer.WriteData(frame, true, reinterpret_cast<const uint8_t*>(data.data()), data.size(), zmodem::kCrcW);
  return frame;
}

TEST(TransferEngines, ZmodemReceiverEndsAFloodOfAnyFrame) {
  const std::string offer(
      "flood.bin\0"
      "1000 0 100644",
      23);
  const struct {
    const char* what;
    std::vector<uint8_t> opening, frame;
    int result;
  } cases[] = {
      {"ZRQINIT", {}, ZmodemFrame(zmodem::ZRQINIT), ToInt(TransferCode::kTooManyErrors)},
      {"ZNAK", {}, ZmodemFrame(zmodem::ZNAK), ToInt(TransferCode::kTooManyErrors)},
      {"ZEOF between files", {}, ZmodemFrame(zmodem::ZEOF), ToInt(TransferCode::kTooManyErrors)},
      {"one offer repeated", {}, ZmodemFrame(zmodem::ZFILE, 0, offer), ToInt(TransferCode::kTooManyErrors)},
      {"ZDATA at another position", ZmodemFrame(zmodem::ZFILE, 0, offer), ZmodemFrame(zmodem::ZDATA, 77),
       ToInt(TransferCode::kTooManyErrors)},
      {"ZFIN", {}, ZmodemFrame(zmodem::ZFIN), 0},
  };
  for (const auto& c : cases) {
    const Flooded flooded = FloodZmodemReceiver(c.opening, c.frame);
    EXPECT_EQ(flooded.result, c.result) << c.what;
    EXPECT_LT(flooded.elapsedMs, 120000) << c.what;
  }
}

// A sender that offers file after file and never sends data is given up on after the
// receiver's retries, and leaves neither files nor log lines behind.
TEST(TransferEngines, ZmodemOffersWithoutDataAreErrorsAndLeaveNoFiles) {
  ScratchDirectory dir;
  TransferCallbacks callbacks;
  std::vector<TransferLogEvent> events;
  callbacks.onLog = [&](TransferLogEvent event, const TransferStatus&) { events.push_back(event); };
  FakeClock clock;
  int offers = 0;
  int result = -1;
  {
    DirectorySink sink(dir.Path());
    ZmodemReceiver receiver(sink, {}, {}, callbacks);
    receiver.Start(clock.MonotonicMs());
    for (; offers < 40 && !receiver.Finished(); ++offers) {
      const std::string info = "offer" + std::to_string(offers) + std::string(1, '\0') + "1000";
      const std::vector<uint8_t> frame = ZmodemFrame(zmodem::ZFILE, 0, info);
      receiver.Received(frame.data(), frame.size(), clock.MonotonicMs());
      clock.Advance(100);
    }
    result = receiver.Result();
  }
  EXPECT_EQ(result, ToInt(TransferCode::kTooManyErrors));
  EXPECT_LT(offers, 40);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_EQ(std::count(events.begin(), events.end(), TransferLogEvent::kFileFailed), 0);
}

// On a slow line one 8 KB subpacket of bytes that all need escaping takes longer than the
// receiver's wait: bytes that keep coming keep the wait from running out.
TEST(TransferEngines, ZmodemSubpacketSlowerThanTheBlockWaitIsNoError) {
  ScratchDirectory dir;
  TransferCallbacks callbacks;
  FakeClock clock;
  DirectorySink sink(dir.Path());
  ZmodemReceiver receiver(sink, {}, {}, callbacks);
  receiver.Start(clock.MonotonicMs());
  std::vector<uint8_t> bytes = ZmodemFrame(zmodem::ZFILE, 0,
                                           std::string("slow.bin\0"
                                                       "8192",
                                                       13));
  zmodem::FrameWriter writer;
  const std::string escaped(8192, '\x18');
  writer.WriteHeader(bytes, zmodem::HeaderFormat::kBin32, zmodem::Header::WithPosition(zmodem::ZDATA, 0));
  writer.WriteData(bytes, true, reinterpret_cast<const uint8_t*>(escaped.data()), escaped.size(), zmodem::kCrcE);
  writer.WriteHeader(bytes, zmodem::HeaderFormat::kBin32, zmodem::Header::WithPosition(zmodem::ZEOF, 8192));
  constexpr size_t kBytesPerTenthAt9600 = 96;
  for (size_t at = 0; at < bytes.size() && !receiver.Finished(); at += kBytesPerTenthAt9600) {
    clock.Advance(100);
    if (receiver.Deadline() >= 0 && clock.MonotonicMs() >= receiver.Deadline())
      receiver.TimePassed(clock.MonotonicMs());
    receiver.Received(bytes.data() + at, std::min(kBytesPerTenthAt9600, bytes.size() - at), clock.MonotonicMs());
  }
  EXPECT_GT(bytes.size() / kBytesPerTenthAt9600, 100u);  // over ten seconds on the line
  EXPECT_EQ(receiver.Status().totalErrors, 0);
  EXPECT_EQ(dir.Read("slow.bin"), escaped);
}

// A sender that stops in the middle of a file: the receiver gives up after its retries,
// and what arrived is kept.
TEST(TransferEngines, ZmodemSenderThatStopsHalfWayIsGivenUpOnAndThePartKept) {
  ScratchDirectory dir;
  TransferCallbacks callbacks;
  std::vector<TransferLogEvent> events;
  callbacks.onLog = [&](TransferLogEvent event, const TransferStatus&) { events.push_back(event); };
  FakeClock clock;
  int result = -1;
  {
    DirectorySink sink(dir.Path());
    ZmodemReceiver receiver(sink, {}, {}, callbacks);
    receiver.Start(clock.MonotonicMs());
    std::vector<uint8_t> bytes = ZmodemFrame(zmodem::ZFILE, 0,
                                             std::string("half.bin\0"
                                                         "9000",
                                                         13));
    zmodem::FrameWriter writer;
    const std::string part = PatternBytes(3000);
    writer.WriteHeader(bytes, zmodem::HeaderFormat::kBin32, zmodem::Header::WithPosition(zmodem::ZDATA, 0));
    writer.WriteData(bytes, true, reinterpret_cast<const uint8_t*>(part.data()), part.size(), zmodem::kCrcG);
    receiver.Received(bytes.data(), bytes.size(), clock.MonotonicMs());
    while (!receiver.Finished() && receiver.Deadline() >= 0) {
      clock.Advance(receiver.Deadline() - clock.MonotonicMs());
      receiver.TimePassed(clock.MonotonicMs());
    }
    result = receiver.Result();
  }
  EXPECT_EQ(result, ToInt(TransferCode::kTooManyErrors));
  EXPECT_EQ(dir.Read("half.bin"), PatternBytes(3000));
  EXPECT_EQ(events, (std::vector<TransferLogEvent>{TransferLogEvent::kFileStarted, TransferLogEvent::kFileFailed}));
}

TEST(TransferEngines, XmodemReceiverFallsBackToTheChecksum) {
  ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  TransferCallbacks callbacks;
  XmodemReceiver receiver(sink, XmodemVariantOf(KitProtocol::kXmodemCrc), "got", {}, callbacks);
  FakeClock clock;
  receiver.Start(clock.MonotonicMs());
  for (int i = 0; i < 3; ++i) {
    clock.Advance(XmodemReceiver::kRequestIntervalMs);
    receiver.TimePassed(clock.MonotonicMs());
  }
  std::vector<uint8_t> requests = receiver.TakeOutput();
  EXPECT_EQ(std::string(requests.begin(), requests.end()), "CCC\x15");
  std::vector<uint8_t> block = {xmodem::kSoh, 1, 0xFE};
  block.resize(3 + 128, 'z');
  block.push_back(Checksum8(block.data() + 3, 128));
  block.push_back(xmodem::kEot);
  receiver.Received(block.data(), block.size(), clock.MonotonicMs());
  EXPECT_EQ(receiver.Result(), 0);
  EXPECT_EQ(dir.Read("got"), std::string(128, 'z'));
}

// At 300 bit/s a 1 KB block takes half a minute, longer than the wait for the next one:
// bytes that keep coming keep the wait from running out.
TEST(TransferEngines, XmodemBlockSlowerThanTheBlockWaitIsNoError) {
  ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  TransferCallbacks callbacks;
  XmodemReceiver receiver(sink, XmodemVariantOf(KitProtocol::kXmodem1K), "got", {}, callbacks);
  FakeClock clock;
  receiver.Start(clock.MonotonicMs());
  receiver.TakeOutput();
  std::vector<uint8_t> block = {xmodem::kStx, 1, 0xFE};
  block.resize(3 + 1024, 'k');
  const uint16_t crc = UpdateCrc16(0, block.data() + 3, 1024);
  block.push_back(static_cast<uint8_t>(crc >> 8));
  block.push_back(static_cast<uint8_t>(crc));
  constexpr size_t kBytesPerTenthAt300 = 3;
  for (size_t at = 0; at < block.size(); at += kBytesPerTenthAt300) {
    clock.Advance(100);
    if (receiver.Deadline() >= 0 && clock.MonotonicMs() >= receiver.Deadline())
      receiver.TimePassed(clock.MonotonicMs());
    receiver.Received(block.data() + at, std::min(kBytesPerTenthAt300, block.size() - at), clock.MonotonicMs());
  }
  const std::vector<uint8_t> answers = receiver.TakeOutput();
  EXPECT_EQ(std::string(answers.begin(), answers.end()), "\x06");
  EXPECT_EQ(receiver.Status().totalErrors, 0);
}

TEST(TransferEngines, XmodemBlockOutOfSequenceEndsTheTransfer) {
  ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  TransferCallbacks callbacks;
  XmodemReceiver receiver(sink, XmodemVariantOf(KitProtocol::kXmodemCrc), "got", {}, callbacks);
  receiver.Start(0);
  std::vector<uint8_t> block = {xmodem::kSoh, 3, 0xFC};
  block.resize(3 + 128, 'z');
  const uint16_t crc = UpdateCrc16(0, block.data() + 3, 128);
  block.push_back(static_cast<uint8_t>(crc >> 8));
  block.push_back(static_cast<uint8_t>(crc));
  receiver.Received(block.data(), block.size(), 0);
  EXPECT_EQ(receiver.Result(), ToInt(TransferCode::kBlockOutOfSequence));
}

TEST(TransferEngines, ZmodemResumesAPartialFile) {
  const std::string bytes = PatternBytes(50000, 9);
  Transfer transfer(KitProtocol::kZmodem, {{"big", bytes}});
  transfer.dir.Write("big", bytes.substr(0, 20000));
  ZmodemOptions options;
  options.resumeSends = true;
  MemorySource source({{"big", bytes}});
  TransferCallbacks callbacks;
  ZmodemSender resumingSender(source, options, {}, callbacks);
  const auto outcome = RunLinked(resumingSender, *transfer.receiver, transfer.clock);
  EXPECT_EQ(outcome.senderResult, 0);
  EXPECT_EQ(outcome.receiverResult, 0);
  EXPECT_EQ(transfer.dir.Read("big"), bytes);
  EXPECT_EQ(resumingSender.Status().startOffset, 20000);
  EXPECT_FALSE(transfer.dir.Exists("big_1"));
}

TEST(TransferEngines, ZmodemSkipsAFileThatIsNotNewer) {
  Transfer transfer(KitProtocol::kZmodem, {{"old", "sent"}, {"fresh", "new file"}});
  transfer.dir.Write("old", "mine");  // written now, newer than the sender's copy
  const auto outcome = transfer.Run();
  EXPECT_EQ(outcome.senderResult, 0);
  EXPECT_EQ(outcome.receiverResult, 0);
  EXPECT_EQ(transfer.dir.Read("old"), "mine");
  EXPECT_EQ(transfer.dir.Read("fresh"), "new file");
  EXPECT_EQ(transfer.skipped, std::vector<std::string>{"old"});
}

TEST(TransferEngines, HostileNamesLandInsideTheReceivingDirectory) {
  for (KitProtocol protocol : {KitProtocol::kZmodem, KitProtocol::kYmodem}) {
    // Each newer than the one before, so that ZMNEW takes them all.
    Transfer transfer(protocol, {{"../../x", "1", 1000}, {"/etc/x", "2", 2000}, {"C:\\x", "3", 3000}, {"..", "4"}});
    const auto outcome = transfer.Run();
    EXPECT_EQ(outcome.receiverResult, 0);
    EXPECT_EQ(transfer.dir.Read("x"), "1");
    EXPECT_EQ(transfer.dir.Read("x_1"), "2");
    EXPECT_EQ(transfer.dir.Read("x_2"), "3");
    EXPECT_EQ(transfer.dir.Read("UNNAMED"), "4");
    EXPECT_FALSE(std::filesystem::exists(transfer.dir.Path().parent_path().parent_path() / "x"));
  }
}

TEST(TransferEngines, ZmodemCommandsFromTheRemoteAreRefused) {
  ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  TransferCallbacks callbacks;
  ZmodemReceiver receiver(sink, {}, {}, callbacks);
  receiver.Start(0);
  receiver.TakeOutput();
  std::vector<uint8_t> command;
  zmodem::FrameWriter writer;
  writer.WriteHeader(command, zmodem::HeaderFormat::kBin32, zmodem::Header::WithFlags(zmodem::ZCOMMAND, 0));
  const std::string text = std::string("touch ") + (dir.Path() / "pwned").string();
  writer.WriteData(command, true, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1, zmodem::kCrcW);
  receiver.Received(command.data(), command.size(), 0);
  std::vector<uint8_t> expected;
  writer.WriteHeader(expected, zmodem::HeaderFormat::kHex, zmodem::Header::WithPosition(zmodem::ZCOMPL, 1));
  EXPECT_EQ(receiver.TakeOutput(), expected);
  EXPECT_FALSE(dir.Exists("pwned"));
}

TEST(TransferEngines, StatusReportsProgressAndEstimates) {
  Transfer transfer(KitProtocol::kZmodem, {{"f", PatternBytes(100000)}});
  std::vector<TransferStatus> reports;
  transfer.receiverCallbacks.onStatus = [&](const TransferStatus& status) { reports.push_back(status); };
  transfer.Run();
  ASSERT_FALSE(reports.empty());
  const auto& last = reports.back();
  EXPECT_EQ(last.fileName, "f");
  EXPECT_EQ(last.fileSize, 100000);
  EXPECT_EQ(last.bytesTransferred, 100000);
  EXPECT_EQ(last.BytesRemaining(), 0);
  EXPECT_EQ(last.protocol, KitProtocol::kZmodem);
  EXPECT_EQ(last.blockCheck, BlockCheck::kCrc32);

  TransferStatus status;
  status.line.connectSpeed = 9600;
  status.fileStartMs = 0;
  status.nowMs = 10000;
  EXPECT_EQ(status.ElapsedTicks(), 182);
  EXPECT_EQ(status.EstimatedTicks(9600), 182);  // 960 characters per second
  EXPECT_EQ(TransferCodeMessage(ToInt(TransferCode::kTimedOut) + 10000),
            TransferCodeMessage(ToInt(TransferCode::kTimedOut)));
  EXPECT_TRUE(IsPlainStatus(ToInt(TransferCode::kFileSkipped)));
  EXPECT_FALSE(IsPlainStatus(ToInt(TransferCode::kLineLost)));
}

}  // namespace
}  // namespace korvelt
