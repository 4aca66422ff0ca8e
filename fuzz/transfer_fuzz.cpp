// libFuzzer target: hostile bytes from the remote side, in pieces and with time passing,
// into each transfer engine; names must stay harmless and output bounded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "transfer/file_names.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"

namespace {

using namespace korvelt;

// Accepts every file under its safe name and keeps nothing.
class CheckingSink : public FileSink {
 public:
  Acceptance Open(const IncomingFile& file, const ReceivePolicy& policy) override {
    const std::string name = policy.trustedName ? file.name : SafeReceivedName(file.name);
    if (!policy.trustedName && (name.find('/') != std::string::npos || name == ".." || name.empty())) std::abort();
    return {Acceptance::Kind::kAccept, name, 0, TransferCode::kOk};
  }
  bool Write(const uint8_t*, size_t size) override {
    written += size;
    return true;
  }
  bool Close(int64_t) override { return true; }
  size_t written = 0;
};

class OneFile : public FileSource {
 public:
  std::optional<OutgoingFile> Next(TransferCode& error) override {
    error = TransferCode::kOk;
    if (given_) return std::nullopt;
    given_ = true;
    return OutgoingFile{"f", 5000, 0, 0100644};
  }
  long Read(int64_t offset, uint8_t* buffer, size_t size) override {
    if (offset < 0 || offset > 5000) std::abort();  // the engine must check remote positions
    const size_t count = std::min<size_t>(size, static_cast<size_t>(5000 - offset));
    std::memset(buffer, 'x', count);
    return static_cast<long>(count);
  }
  int FilesLeft() const override { return 0; }
  int64_t BytesLeft() const override { return 0; }

 private:
  bool given_ = false;
};

std::unique_ptr<TransferEngine> MakeEngine(uint8_t choice, FileSink& sink, FileSource& source,
                                           TransferCallbacks& callbacks) {
  const TransferTiming timing;
  switch (choice % 7) {
    case 0: return std::make_unique<ZmodemReceiver>(sink, ZmodemOptions{}, timing, callbacks);
    case 1: return std::make_unique<ZmodemSender>(source, ZmodemOptions{}, timing, callbacks);
    case 2: return std::make_unique<XmodemReceiver>(sink, XmodemVariantOf(KitProtocol::kYmodem), "", timing, callbacks);
    case 3:
      return std::make_unique<XmodemReceiver>(sink, XmodemVariantOf(KitProtocol::kYmodemG), "", timing, callbacks);
    case 4:
      return std::make_unique<XmodemReceiver>(sink, XmodemVariantOf(KitProtocol::kXmodem), "x", timing, callbacks);
    case 5: return std::make_unique<XmodemSender>(source, XmodemVariantOf(KitProtocol::kYmodem), timing, callbacks);
    default: return std::make_unique<XmodemSender>(source, XmodemVariantOf(KitProtocol::kXmodem1KG), timing, callbacks);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CheckingSink sink;
  OneFile source;
  TransferCallbacks callbacks;
  auto engine = MakeEngine(data[0], sink, source, callbacks);
  // The second byte: the size of the pieces, and whether time passes slowly (as on a
  // fast line, where recorded sessions play through) or fast (timeouts on every piece).
  const size_t piece = 1 + data[1] % 64;
  const int64_t msPerByte = (data[1] & 0x80) != 0 ? 97 : 1;
  data += 2;
  size -= 2;
  int64_t now = 1000;
  engine->Start(now);
  while (size > 0 && !engine->Finished()) {
    const size_t count = std::min(piece, size);
    engine->Received(data, count, now);
    data += count;
    size -= count;
    now += 1 + static_cast<int64_t>(count) * msPerByte;
    if (engine->Deadline() >= 0 && now >= engine->Deadline()) engine->TimePassed(now);
    if (engine->WantsToProduce()) engine->Produce(now);
    if (engine->TakeOutput().size() > (1u << 20)) std::abort();  // output must be drained, not pile up
  }
  if (engine->Finished() && TransferCodeMessage(engine->Result()) == "Unknown transfer error") std::abort();
  return 0;
}
