// Scratch directories, in-memory files and the virtual-time link of two engines.
#include "transfer/transfer_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace korvelt::testing {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-transfer-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

void ScratchDirectory::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string ScratchDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::optional<OutgoingFile> MemorySource::Next(TransferCode& error) {
  error = TransferCode::kOk;
  if (next_ >= files_.size()) {
    open_ = nullptr;
    return std::nullopt;
  }
  open_ = &files_[next_++];
  return OutgoingFile{open_->name, static_cast<int64_t>(open_->bytes.size()), open_->mtime, 0100644};
}

long MemorySource::Read(int64_t offset, uint8_t* buffer, size_t size) {
  if (!open_ || offset < 0) return -1;
  if (offset >= static_cast<int64_t>(open_->bytes.size())) return 0;
  const size_t count = std::min(size, open_->bytes.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, open_->bytes.data() + offset, count);
  return static_cast<long>(count);
}

int64_t MemorySource::BytesLeft() const {
  int64_t total = 0;
  for (size_t i = next_; i < files_.size(); ++i) total += static_cast<int64_t>(files_[i].bytes.size());
  return total;
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes;
  std::mt19937 random(seed);
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i < 256 ? i : random() & 0xFF);
  return bytes;
}

namespace {

struct Direction {
  TransferEngine& from;
  TransferEngine& to;
  int damageEvery;
  std::mt19937 random;
  int64_t moved = 0;
  // Taken from the sending engine, not yet moved.
  std::vector<uint8_t> queued;
};

void TakeQueued(Direction& direction) {
  if (direction.from.TakeDropRequest()) direction.queued.clear();
  std::vector<uint8_t> more = direction.from.TakeOutput();
  direction.queued.insert(direction.queued.end(), more.begin(), more.end());
}

// Moves up to `chunk` bytes; returns whether anything moved.
bool Move(Direction& direction, size_t chunk, int64_t nowMs) {
  auto& out = direction.queued;
  TakeQueued(direction);
  if (direction.from.WantsToProduce() && out.size() < 32 * 1024) {
    direction.from.Produce(nowMs);
    TakeQueued(direction);
  }
  if (out.empty()) return false;
  const size_t count = std::min(chunk, out.size());
  std::vector<uint8_t> bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
  if (direction.damageEvery > 0)
    for (auto& byte : bytes)
      if (direction.random() % static_cast<unsigned>(direction.damageEvery) == 0) byte ^= 0x5A;
  direction.moved += static_cast<int64_t>(count);
  if (!direction.to.Finished()) direction.to.Received(bytes.data(), bytes.size(), nowMs);
  return true;
}

}  // namespace

LinkOutcome RunLinked(TransferEngine& sender, TransferEngine& receiver, FakeClock& clock, const LinkOptions& options) {
  const int64_t start = clock.MonotonicMs();
  receiver.Start(clock.MonotonicMs());
  sender.Start(clock.MonotonicMs());
  Direction forward{sender, receiver, options.damageEvery, std::mt19937(11), 0, {}};
  Direction back{receiver, sender, options.damageBackEvery, std::mt19937(23), 0, {}};
  while (!(sender.Finished() && receiver.Finished()) && clock.MonotonicMs() - start < options.limitMs) {
    const int64_t now = clock.MonotonicMs();
    bool moved = Move(forward, options.chunk, now);
    moved = Move(back, options.chunk, now) || moved;
    if (options.cancelSenderAfterBytes >= 0 && forward.moved >= options.cancelSenderAfterBytes) sender.Cancel(now);
    if (options.cancelReceiverAfterBytes >= 0 && forward.moved >= options.cancelReceiverAfterBytes)
      receiver.Cancel(now);
    if (moved) {
      clock.Advance(1);
      continue;
    }
    // Nothing on the line: jump to the earliest deadline.
    int64_t next = -1;
    for (TransferEngine* engine : {&sender, &receiver})
      if (!engine->Finished() && engine->Deadline() >= 0 && (next < 0 || engine->Deadline() < next))
        next = engine->Deadline();
    if (next < 0) break;
    if (next > now) clock.Advance(next - now);
    for (TransferEngine* engine : {&sender, &receiver})
      if (!engine->Finished() && engine->Deadline() >= 0 && engine->Deadline() <= clock.MonotonicMs())
        engine->TimePassed(clock.MonotonicMs());
  }
  return {sender.Result(), receiver.Result(), clock.MonotonicMs() - start, sender.Finished() && receiver.Finished()};
}

}  // namespace korvelt::testing
