// An append-only file for the session recorders: opened for appending or created, written
// through an optional buffer, pushed to the disk at least once a second while written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace korvelt {

class RecorderFile {
 public:
  enum class [[nodiscard]] OpenResult : uint8_t{kOk, kCannotCreate, kCannotAppend};
  // How long written bytes may wait in the buffer or the system's cache.
  static constexpr int64_t kSyncIntervalMs = 1000;

  // bufferSize 0 hands every write to the system at once.
  RecorderFile(const Clock& clock, size_t bufferSize);
  ~RecorderFile();
  RecorderFile(const RecorderFile&) = delete;
  RecorderFile& operator=(const RecorderFile&) = delete;

  // Appends to the file when it exists (found whatever the case of its name), else
  // creates it; a link is followed only into the program's own directories
  // (OpenForAppending). The file is opened only when the result is kOk.
  OpenResult Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the file was created by the last Open.
  bool Created() const { return created_; }
  const std::string& Path() const { return path_; }
  // The name without its directory.
  std::string Name() const;

  // False when bytes could not be written; the file stays open for Close.
  [[nodiscard]] bool Write(std::string_view bytes);
  // Hands the buffer to the system and syncs it to the disk once the last sync is
  // kSyncIntervalMs old. False on a write failure.
  bool FlushIfDue();
  // For a quiet moment: the buffer goes to the system at once, the sync when it is due.
  bool Settle();
  // Hands the buffer to the system and syncs it now.
  [[nodiscard]] bool Flush();
  // Flushes and closes; false when either failed. The file is closed in every case.
  [[nodiscard]] bool Close();
  // After a failed write: drops what is buffered and closes; false when closing failed.
  bool Discard();

 private:
  bool WriteThrough(std::string_view bytes);
  bool Sync();

  const Clock& clock_;
  size_t bufferSize_;
  std::string buffer_;
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  int64_t lastSyncMs_ = 0;
};

}  // namespace korvelt
