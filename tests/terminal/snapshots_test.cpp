// Screen snapshots: the record layout, the text and colour snapshot files, and the viewer's
// keys over files of 3 and of 300 snapshots, short tails and unreadable files.
#include "terminal/snapshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/key_codes.h"
#include "support/temp_directory.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

using testing::TempDirectory;

using testing::Slurp;

// A record whose top-left cell holds the digit of its number and whose attribute marks it.
SnapshotRecord Marked(int number) {
  SnapshotRecord record{};
  for (size_t i = 0; i < record.size(); i += 2) {
    record[i] = ' ';
    record[i + 1] = kWhiteOnBlack;
  }
  std::string label = "SNAPSHOT " + std::to_string(number);
  for (size_t i = 0; i < label.size(); ++i) {
    record[i * 2] = static_cast<uint8_t>(label[i]);
    record[i * 2 + 1] = MakeAttribute(kYellow, kBlue);
  }
  return record;
}

void WriteRecords(const std::string& path, int count, size_t tail = 0) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 1; i <= count; ++i) {
    SnapshotRecord record = Marked(i);
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }
  out << std::string(tail, 'T');
}

struct SnapshotBench {
  TempDirectory dir;
  testing::WidgetBench bench;
  std::vector<std::pair<int, std::string>> errors;
  ErrorReporter report = [this](ErrorNumber number, std::string_view text) {
    errors.emplace_back(NumberOf(number), text);
  };

  // Runs the viewer with the keys (then ESC); the top-left label before each key and at ESC.
  std::vector<std::string> Labels(std::vector<int> keys) {
    keys.push_back(keys::kEscape);
    auto& platform = bench.platform;
    std::vector<std::string> labels;
    size_t next = 0;
    platform.events.onIdle = [&] {
      if (platform.keyboard.Waiting() > 0 || next >= keys.size()) return;
      labels.push_back(platform.screen.TrimmedRowText(1));
      platform.keyboard.Press(keys[next++]);
    };
    SnapshotViewer(bench.ui, dir.Path(), report);
    platform.events.onIdle = nullptr;
    return labels;
  }
};

TEST(ColourSnapshotRecord, RowTwentyFiveFollowsTheStatusBar) {
  ScreenBuffer screen;
  screen.Put(1, 1, 'A', MakeAttribute(kRed, kBlue, true));
  screen.Put(80, 24, 'B', MakeAttribute(kGreen, kBlack));
  screen.Put(3, 25, 'C', MakeAttribute(kWhite, kRed));
  SnapshotRecord off = ColourSnapshotRecord(screen, false);
  EXPECT_EQ(off[0], 'A');
  EXPECT_EQ(off[1], MakeAttribute(kRed, kBlue, true));
  EXPECT_EQ(off[((23 * 80) + 79) * 2], 'B');
  EXPECT_EQ(off[(24 * 80 + 2) * 2], 'C');
  EXPECT_EQ(off[(24 * 80 + 2) * 2 + 1], MakeAttribute(kWhite, kRed));
  SnapshotRecord on = ColourSnapshotRecord(screen, true);
  EXPECT_EQ(on[((23 * 80) + 79) * 2], 'B');
  for (size_t i = 24 * 80 * 2; i < kSnapshotRecordSize; i += 2) {
    ASSERT_EQ(on[i], ' ');
    ASSERT_EQ(on[i + 1], 0);
  }
  ScreenBuffer shown;
  ShowSnapshotRecord(shown, off);
  EXPECT_EQ(shown.AllCells(), screen.AllCells());
}

TEST(SnapshotFiles, EachSnapshotAppendsAndSignals) {
  SnapshotBench b;
  auto& screen = b.bench.platform.screen;
  screen.WriteText(1, 1, "Top row   ", kWhiteOnBlack);
  screen.WriteText(5, 24, "bottom", kWhiteOnBlack);
  TextSnapshot(b.bench.ui, b.dir.Path(), b.report);
  TextSnapshot(b.bench.ui, b.dir.Path(), b.report);
  std::string one = "Top row\r\n";
  for (int row = 2; row <= 23; ++row) one += "\r\n";
  one += "    bottom\r\n" + std::string(80, '-') + "\r\n";
  EXPECT_EQ(Slurp(b.dir.File("KORVELT.SNP")), one + one);

  ColourSnapshot(b.bench.ui, b.dir.Path(), b.report, true);
  ColourSnapshot(b.bench.ui, b.dir.Path(), b.report, false);
  EXPECT_EQ(std::filesystem::file_size(b.dir.File("KORVELT.BIN")), 8000u);
  EXPECT_TRUE(b.errors.empty());
  std::vector<Speaker::Tone> expected(8, Speaker::Tone{1760, 100});
  EXPECT_EQ(b.bench.platform.speaker.Tones(), expected) << "two beeps for each of the four";
  EXPECT_EQ(screen.TrimmedRowText(1), "Top row") << "the message box is gone";
}

TEST(SnapshotFiles, ACreateFailureIsReported) {
  SnapshotBench b;
  TextSnapshot(b.bench.ui, b.dir.Path() + "missing/", b.report);
  ColourSnapshot(b.bench.ui, b.dir.Path() + "missing/", b.report, true);
  ASSERT_EQ(b.errors.size(), 2u);
  EXPECT_EQ(b.errors[0], std::make_pair(19, std::string("SNAPSHOT FILE")));
  EXPECT_EQ(b.errors[1], std::make_pair(19, std::string("KORVELT.BIN")));
}

TEST(SnapshotViewerKeys, ThreeSnapshotsAndAShortTail) {
  SnapshotBench b;
  WriteRecords(b.dir.File("KORVELT.BIN"), 3, 1500);
  auto labels =
      b.Labels({'n', keys::kDown, keys::kEnter, keys::kPgDn, 'p', keys::kHome, keys::kUp, keys::kEnd, keys::kPgUp});
  std::vector<std::string> expected = {"SNAPSHOT 1", "SNAPSHOT 2", "SNAPSHOT 3", "SNAPSHOT 3", "SNAPSHOT 3",
                                       "SNAPSHOT 2", "SNAPSHOT 1", "SNAPSHOT 1", "SNAPSHOT 3", "SNAPSHOT 2"};
  EXPECT_EQ(labels, expected);
  EXPECT_TRUE(b.errors.empty());
}

TEST(SnapshotViewerKeys, ThreeHundredSnapshotsPageToTheLast) {
  SnapshotBench b;
  WriteRecords(b.dir.File("KORVELT.BIN"), 300);
  std::vector<int> keys(299, 'N');
  keys.push_back('N');
  keys.push_back('P');
  auto labels = b.Labels(keys);
  EXPECT_EQ(labels[256], "SNAPSHOT 257");
  EXPECT_EQ(labels[299], "SNAPSHOT 300");
  EXPECT_EQ(labels[300], "SNAPSHOT 300") << "next on the last does nothing";
  EXPECT_EQ(labels[301], "SNAPSHOT 299");
  EXPECT_EQ(b.Labels({keys::kEnd}).back(), "SNAPSHOT 300");
}

TEST(SnapshotViewerKeys, AMacroKeyTypesItsKeys) {
  SnapshotBench b;
  WriteRecords(b.dir.File("KORVELT.BIN"), 3);
  b.bench.keys.macros[1] = "NN";
  auto labels = b.Labels({keys::kAltF1});
  EXPECT_EQ(labels.back(), "SNAPSHOT 3");
}

TEST(SnapshotViewerSave, TheCurrentSnapshotGoesToItsOwnFile) {
  SnapshotBench b;
  WriteRecords(b.dir.File("KORVELT.BIN"), 2);
  std::vector<int> keys = {'N', 's'};
  for (char c : std::string("my.shot\r")) keys.push_back(c);
  b.Labels(keys);
  std::string saved = Slurp(b.dir.File("MYSHOT.BIN"));
  SnapshotRecord second = Marked(2);
  EXPECT_EQ(saved, std::string(second.begin(), second.end()));
  // Saving again replaces the file.
  b.Labels(keys);
  EXPECT_EQ(std::filesystem::file_size(b.dir.File("MYSHOT.BIN")), 4000u);
  EXPECT_FALSE(std::filesystem::exists(b.dir.File("myshot.BIN"))) << "the file is the one the message names";
}

TEST(SnapshotViewerBadFiles, MissingShortAndRandomFiles) {
  SnapshotBench b;
  auto& screen = b.bench.platform.screen;
  std::string row23;
  b.bench.platform.events.onIdle = [&] {
    if (row23.empty()) row23 = screen.TrimmedRowText(23);
  };
  SnapshotViewer(b.bench.ui, b.dir.Path(), b.report);
  b.bench.platform.events.onIdle = nullptr;
  EXPECT_NE(row23.find(" Cannot find the file KORVELT.BIN"), std::string::npos) << row23;
  EXPECT_EQ(screen.TrimmedRowText(23), "");

  {
    std::ofstream out(b.dir.File("KORVELT.BIN"), std::ios::binary);
    out << std::string(3999, 'x');
  }
  b.Labels({'N', keys::kEnd, 'S'});
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errors[0], std::make_pair(18, std::string("BINARY SNAPSHOT FILE")));

  std::mt19937 random(21);
  {
    std::ofstream out(b.dir.File("KORVELT.BIN"), std::ios::binary);
    for (int i = 0; i < 8100; ++i) out.put(static_cast<char>(random()));
  }
  b.errors.clear();
  b.Labels({'N', 'N', keys::kHome, keys::kEnd});
  EXPECT_TRUE(b.errors.empty());
}

}  // namespace
}  // namespace korvelt
