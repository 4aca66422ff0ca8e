// The SAUCE record at the end of an art file: what kind of art it is, and its iCE flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvelt {

// The record is the file's last 128 bytes, starting "SAUCE00".
constexpr size_t kSauceRecordSize = 128;

enum class SauceDataType : uint8_t {
  kNone = 0,
  kCharacter = 1,
  kBitmap = 2,
  kVector = 3,
  kAudio = 4,
  kBinaryText = 5,
  kXBin = 6,
  kArchive = 7,
  kExecutable = 8
};

struct SauceRecord {
  SauceDataType dataType = SauceDataType::kNone;
  uint8_t fileType = 0;
  uint8_t flags = 0;  // TFlags
  // Text art whose blink bit stands for a bright background.
  bool IceColours() const;
};

// The record in a file's last bytes; nothing when they are not a SAUCE record.
std::optional<SauceRecord> ParseSauce(std::string_view tail);
// The record at the end of a regular file; nothing when it has none or cannot be read.
std::optional<SauceRecord> ReadSauce(const std::filesystem::path& path);

}  // namespace korvelt
