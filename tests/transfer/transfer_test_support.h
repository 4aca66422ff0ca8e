// Helpers for the transfer tests: a scratch directory, files held in memory, and a link
// that joins a sender and a receiver engine in virtual time, with optional damage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_files.h"

namespace korvelt::testing {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

// Files to send, given by name and contents.
class MemorySource : public FileSource {
 public:
  struct File {
    std::string name;
    std::string bytes;
    int64_t mtime = 1700000000;
  };
  explicit MemorySource(std::vector<File> files) : files_(std::move(files)) {}
  std::optional<OutgoingFile> Next(TransferCode& error) override;
  long Read(int64_t offset, uint8_t* buffer, size_t size) override;
  int FilesLeft() const override { return static_cast<int>(files_.size() - next_); }
  int64_t BytesLeft() const override;

 private:
  std::vector<File> files_;
  size_t next_ = 0;
  const File* open_ = nullptr;
};

// Bytes of every value, then a pseudo-random tail.
std::string PatternBytes(size_t size, uint32_t seed = 1);

struct LinkOptions {
  // Damages one byte in this many on the way to the receiver (0: none) ...
  int damageEvery = 0;
  // ... and on the way back to the sender.
  int damageBackEvery = 0;
  size_t chunk = 4096;  // bytes moved each way per step
  int64_t cancelSenderAfterBytes = -1;
  int64_t cancelReceiverAfterBytes = -1;
  int64_t limitMs = 3600 * 1000;
};

struct LinkOutcome {
  int senderResult = -1;
  int receiverResult = -1;
  int64_t elapsedMs = 0;
  bool bothFinished = false;
};

// Runs the two engines against each other until both have finished.
LinkOutcome RunLinked(TransferEngine& sender, TransferEngine& receiver, FakeClock& clock,
                      const LinkOptions& options = {});

}  // namespace korvelt::testing
