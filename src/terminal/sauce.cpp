// The SAUCE record at the end of an art file: what kind of art it is, and its iCE flag.
#include "terminal/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace korvelt {

namespace {

constexpr std::string_view kSauceId = "SAUCE00";
constexpr size_t kDataTypeOffset = 94, kFileTypeOffset = 95, kFlagsOffset = 105;
constexpr uint8_t kIceFlag = 0x01;  // "non-blink mode"

}  // namespace

bool SauceRecord::IceColours() const {
  bool text = dataType == SauceDataType::kCharacter || dataType == SauceDataType::kBinaryText;
  return text && (flags & kIceFlag) != 0;
}

std::optional<SauceRecord> ParseSauce(std::string_view tail) {
  if (tail.size() < kSauceRecordSize) return std::nullopt;
  std::string_view record = tail.substr(tail.size() - kSauceRecordSize);
  if (!record.starts_with(kSauceId)) return std::nullopt;
  SauceRecord sauce;
  sauce.dataType = static_cast<SauceDataType>(static_cast<uint8_t>(record[kDataTypeOffset]));
  sauce.fileType = static_cast<uint8_t>(record[kFileTypeOffset]);
  sauce.flags = static_cast<uint8_t>(record[kFlagsOffset]);
  return sauce;
}

std::optional<SauceRecord> ReadSauce(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::array<char, kSauceRecordSize> record{};
  struct stat status {};
  bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              status.st_size >= static_cast<off_t>(kSauceRecordSize) &&
              ::pread(fd, record.data(), record.size(), status.st_size - static_cast<off_t>(record.size())) ==
                  static_cast<ssize_t>(record.size());
  ::close(fd);
  if (!read) return std::nullopt;
  return ParseSauce(std::string_view(record.data(), record.size()));
}

}  // namespace korvelt
