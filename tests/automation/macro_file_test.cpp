// The macro set and its file: records, creation, bad files and replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "automation/macro_file.h"
#include "core/errors.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

// Three macros as the file holds them, written out byte by byte.
std::vector<uint8_t> FixtureBytes() {
  std::vector<uint8_t> bytes(4020, 0);
  const uint8_t first[] = {4, 'A', 'T', 'Z', '#'};
  std::copy(std::begin(first), std::end(first), bytes.begin());
  bytes[2010] = 1;  // macro 11, CTRL-F1
  bytes[2011] = 'x';
  bytes[3819] = 200;  // macro 20, CTRL-F10, full length
  std::fill(bytes.begin() + 3820, bytes.end(), 'z');
  return bytes;
}

MacroSet FixtureMacros() {
  MacroSet macros;
  macros.Set(1, "ATZ#");
  macros.Set(11, "x");
  macros.Set(20, std::string(200, 'z'));
  return macros;
}

class MacroFile : public ::testing::Test {
 protected:
  ErrorReporter Recorder() {
    return
        [this](ErrorNumber error, std::string_view text) { errors.emplace_back(NumberOf(error), std::string(text)); };
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(directory / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(directory / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TempDirectory scratch;
  const fs::path directory{scratch.Path()};
  std::vector<std::pair<int, std::string>> errors;
};

TEST_F(MacroFile, RecordsMatchTheFixtureBothWays) {
  EXPECT_EQ(EncodeMacroFile(FixtureMacros()), FixtureBytes());
  EXPECT_EQ(DecodeMacroFile(FixtureBytes()), FixtureMacros());

  SaveMacros(directory, FixtureMacros(), Recorder());
  EXPECT_EQ(ReadFile("KORVELT.MAC"), FixtureBytes());
  EXPECT_EQ(LoadMacros(directory, Recorder()), FixtureMacros());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(MacroFile, OverlongLengthsAndTextsAreCut) {
  std::vector<uint8_t> bytes(4020, 'q');
  bytes[0] = 255;
  EXPECT_EQ(DecodeMacroFile(bytes).Get(1), std::string(200, 'q'));
  MacroSet macros;
  macros.Set(5, std::string(250, 'w'));
  EXPECT_EQ(macros.Get(5).size(), 200u);
  macros.Set(21, "ignored");
  EXPECT_EQ(macros.Get(21), "");
}

TEST_F(MacroFile, MissingFileIsCreatedEmpty) {
  EXPECT_EQ(LoadMacros(directory, Recorder()), MacroSet{});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ReadFile("KORVELT.MAC"), std::vector<uint8_t>(4020, 0));
}

TEST_F(MacroFile, FileIsFoundWhateverItsCase) {
  WriteFile("korvelt.mac", FixtureBytes());
  EXPECT_EQ(LoadMacros(directory, Recorder()), FixtureMacros());
  EXPECT_FALSE(fs::exists(directory / "KORVELT.MAC"));
  MacroSet changed;
  changed.Set(2, "new");
  SaveMacros(directory, changed, Recorder());
  EXPECT_EQ(DecodeMacroFile(ReadFile("korvelt.mac")), changed);
}

TEST_F(MacroFile, ShortFileKeepsEachMacroAsFarAsReadAndIsNotRewritten) {
  MacroSet whole;
  whole.Set(1, "one#");
  whole.Set(2, std::string(200, 't'));
  whole.Set(4, "four");
  whole.Set(5, std::string(200, 'f'));
  whole.Set(20, "last");
  struct Case {
    size_t size;
    int macrosKept;      // 1..macrosKept as written
    size_t fifthLength;  // what is left of macro 5
    const char* twentieth;
  };
  for (const Case& c : {Case{0, 0, 0, ""}, Case{1000, 4, 195, ""}, Case{805, 4, 0, ""}, Case{4019, 4, 200, "last"}}) {
    errors.clear();
    std::vector<uint8_t> bytes = EncodeMacroFile(whole);
    bytes.resize(c.size);
    WriteFile("KORVELT.MAC", bytes);
    MacroSet loaded = LoadMacros(directory, Recorder());
    for (int number = 1; number <= 4; ++number)
      EXPECT_EQ(loaded.Get(number), number <= c.macrosKept ? whole.Get(number) : "") << c.size << " #" << number;
    EXPECT_EQ(loaded.Get(5), std::string(c.fifthLength, 'f')) << c.size;
    EXPECT_EQ(loaded.Get(20), c.twentieth) << c.size;
    ASSERT_EQ(errors.size(), 1u) << c.size;
    EXPECT_EQ(errors[0], std::make_pair(25, std::string("KORVELT.MAC")));
    EXPECT_EQ(ReadFile("KORVELT.MAC"), bytes) << "nothing overwritten by loading";
  }

  // The editor's save writes back what was read, with the user's change.
  std::vector<uint8_t> shortFile = EncodeMacroFile(whole);
  shortFile.resize(1000);
  WriteFile("KORVELT.MAC", shortFile);
  MacroSet edited = LoadMacros(directory, Recorder());
  edited.Set(7, "added");
  SaveMacros(directory, edited, Recorder());
  MacroSet saved = DecodeMacroFile(ReadFile("KORVELT.MAC"));
  for (int number : {1, 2, 4}) EXPECT_EQ(saved.Get(number), whole.Get(number)) << number;
  EXPECT_EQ(saved.Get(7), "added");
}

TEST_F(MacroFile, LongerFileReadsItsTwentyRecords) {
  std::vector<uint8_t> bytes = FixtureBytes();
  bytes.resize(4100, 'e');
  WriteFile("KORVELT.MAC", bytes);
  EXPECT_EQ(LoadMacros(directory, Recorder()), FixtureMacros());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MacroFile, UnreadableFileGivesBlankMacros) {
  fs::create_directory(directory / "KORVELT.MAC");
  EXPECT_EQ(LoadMacros(directory, Recorder()), MacroSet{});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, 23);
}

TEST_F(MacroFile, FileThatCannotBeCreated) {
  EXPECT_EQ(LoadMacros(directory / "missing", Recorder()), MacroSet{});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, 14);
  EXPECT_THROW(SaveMacros(directory / "missing", FixtureMacros(), Recorder()), RuntimeFault);
}

}  // namespace
}  // namespace korvelt
