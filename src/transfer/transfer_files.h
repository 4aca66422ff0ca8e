// Where a transfer's files come from and go to: the sink for received files, the source
// of files to send, their disk implementations, and the file header that YMODEM block 0
// and the ZMODEM ZFILE subpacket share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transfer/transfer_status.h"

namespace korvelt {

// A file as the remote side announces it.
struct IncomingFile {
  std::string name;
  int64_t size = -1;             // -1: not given
  int64_t mtime = 0;             // seconds since 1970; 0: not given
  bool resumeRequested = false;  // the sender asks to continue a partial copy
};

// What the receiver does with an announced file whose name exists already.
struct ReceivePolicy {
  bool allowResume = false;     // continue a shorter existing copy when the sender asks
  bool skipIfNotNewer = false;  // skip when the existing copy is as new or newer
  bool trustedName = false;     // the name is the user's own (XMODEM): used as a path
  bool skipIfAbsent = false;    // take the file only when a copy exists already
};

struct Acceptance {
  enum class Kind : uint8_t { kAccept, kSkip, kFail } kind = Kind::kFail;
  std::string localName;  // the name the file is written under
  int64_t offset = 0;     // where writing starts (non-zero when resuming)
  TransferCode code = TransferCode::kOk;
};

class FileSink {
 public:
  virtual ~FileSink() = default;
  // Opens the announced file for writing, or says why not. An existing file is never
  // overwritten: the new one is renamed, skipped or (when resuming) appended to.
  virtual Acceptance Open(const IncomingFile& file, const ReceivePolicy& policy) = 0;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // Closes the open file; a file that did not arrive whole is kept as it stands.
  virtual bool Close(int64_t mtime) = 0;
  // Closes the open file and removes it again when Open created it and nothing was
  // written to it: an offer that never brought data leaves nothing behind.
  virtual void Discard() { Close(0); }
  virtual int64_t FreeSpace() const { return -1; }
};

struct OutgoingFile {
  std::string name;  // as sent: the last component of the path
  int64_t size = 0;
  int64_t mtime = 0;
  uint32_t mode = 0100644;
};

class FileSource {
 public:
  virtual ~FileSource() = default;
  // Opens the next file to send. Nothing when the list is done; `error` is set when a
  // listed file cannot be opened (it is then passed over).
  virtual std::optional<OutgoingFile> Next(TransferCode& error) = 0;
  // The name of the listed file that Next last took, opened or not (for the log).
  virtual std::string LastName() const { return {}; }
  // Bytes of the open file from offset: the count read, 0 at its end, -1 on failure.
  virtual long Read(int64_t offset, uint8_t* buffer, size_t size) = 0;
  virtual int FilesLeft() const = 0;      // after the open one
  virtual int64_t BytesLeft() const = 0;  // in the files after the open one
};

// Receives into one directory.
class DirectorySink : public FileSink {
 public:
  explicit DirectorySink(std::filesystem::path directory);
  ~DirectorySink() override;
  Acceptance Open(const IncomingFile& file, const ReceivePolicy& policy) override;
  bool Write(const uint8_t* data, size_t size) override;
  bool Close(int64_t mtime) override;
  void Discard() override;
  int64_t FreeSpace() const override;
  const std::filesystem::path& Directory() const { return directory_; }

 private:
  bool Flush();
  std::filesystem::path directory_;
  std::filesystem::path openPath_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
  bool created_ = false;  // the open file is new, made by Open
  bool written_ = false;  // something was written to it
};

// Sends the files named, each name a path whose last component may hold '*' and '?'; a
// name without them is found whatever its case.
class DiskFileList : public FileSource {
 public:
  explicit DiskFileList(const std::vector<std::string>& masks);
  ~DiskFileList() override;
  std::optional<OutgoingFile> Next(TransferCode& error) override;
  std::string LastName() const override;
  long Read(int64_t offset, uint8_t* buffer, size_t size) override;
  int FilesLeft() const override;
  int64_t BytesLeft() const override;
  size_t Count() const { return paths_.size(); }

 private:
  void CloseFile();
  std::vector<std::filesystem::path> paths_;
  size_t next_ = 0;
  int fd_ = -1;
  std::vector<uint8_t> readAhead_;
  int64_t readAheadOffset_ = 0;
  size_t readAheadSize_ = 0;
};

// "name NUL size mtime mode 0 files-left bytes-left NUL", numbers decimal, times and
// modes octal.
std::string FormatFileHeader(const OutgoingFile& file, int filesLeft, int64_t bytesLeft);
// The announced file; an empty name is the end of a YMODEM batch. Numbers that are
// missing, malformed or out of range are taken as not given.
IncomingFile ParseFileHeader(const uint8_t* data, size_t size);

}  // namespace korvelt
