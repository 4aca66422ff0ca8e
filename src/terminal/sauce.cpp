// The SAUCE record at the end of an art file: what kind of art it is, and its iCE flag.
#include "terminal/sauce.h"

#include <array>
#include <vector>

#include "platform/files.h"

namespace korvelt {

namespace {

// Recognises a SAUCE record by its position and id, then copies three single bytes from it.
// ReadSauce only fetches the tail of the file; its size and id are checked in ParseSauce, so both
// entry points accept the same records.
constexpr std::string_view kSauceId = "SAUCE00";
constexpr size_t kDataTypeOffset = 94, kFileTypeOffset = 95, kFlagsOffset = 105;
constexpr uint8_t kIceFlag = 0x01;  // "non-blink mode"

}  // namespace

bool SauceRecord::IceColours() const {
  // The flag bit counts only for the two text types; on a bitmap, for example, it is ignored.
  bool text = dataType == SauceDataType::kCharacter || dataType == SauceDataType::kBinaryText;
  return text && (flags & kIceFlag) != 0;
}

std::optional<SauceRecord> ParseSauce(std::string_view tail) {
  if (tail.size() < kSauceRecordSize) return std::nullopt;
  std::string_view record = tail.substr(tail.size() - kSauceRecordSize);
  if (!record.starts_with(kSauceId)) return std::nullopt;
  SauceRecord sauce;
  // The value is not range-checked: a byte above 8 is kept as an unnamed type, which IceColours
  // treats as not text.
  sauce.dataType = static_cast<SauceDataType>(static_cast<uint8_t>(record[kDataTypeOffset]));
  sauce.fileType = static_cast<uint8_t>(record[kFileTypeOffset]);
  sauce.flags = static_cast<uint8_t>(record[kFlagsOffset]);
  return sauce;
}

std::optional<SauceRecord> ReadSauce(const std::filesystem::path& path) {
  std::optional<std::vector<uint8_t>> record = ReadRegularFileTail(path.string(), kSauceRecordSize);
  if (!record) return std::nullopt;
  return ParseSauce(std::string_view(reinterpret_cast<const char*>(record->data()), record->size()));
}

}  // namespace korvelt
