// The scroll-back buffer: its add rules and ring, saves and their names, find, and the
// viewer's screen and keys on the fake platform.
#include "terminal/scroll_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "platform/key_codes.h"
#include "serial/call_fixture.h"
#include "support/temp_directory.h"
#include "terminal/look_back.h"
#include "terminal/scroll_back_viewer.h"
#include "terminal/session_fixture.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

using testing::TempDirectory;

using testing::Slurp;

std::string Padded(std::string text) {
  text.resize(ScrollBackBuffer::kLineWidth, ' ');
  return text;
}

std::string Stored(const ScrollBackBuffer& buffer, int node) {
  const auto& text = buffer.Text(node);
  return std::string(text.data(), text.size());
}

// Runs `run` with the keys typed one at a time; returns the screen as it stood before each.
std::vector<ScreenBuffer::Cells> ScreensBeforeKeys(FakePlatform& platform, std::vector<int> keys,
                                                   const std::function<void()>& run) {
  std::vector<ScreenBuffer::Cells> screens;
  size_t next = 0;
  platform.events.onIdle = [&] {
    if (platform.keyboard.Waiting() > 0 || next >= keys.size()) return;
    screens.push_back(platform.screen.AllCells());
    platform.keyboard.Press(keys[next++]);
  };
  run();
  platform.events.onIdle = nullptr;
  return screens;
}

std::string RowOf(const ScreenBuffer::Cells& cells, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) text += static_cast<char>(cells[(row - 1) * 80 + column - 1].character);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void AddNumbered(ScrollBackBuffer& buffer, int first, int last) {
  for (int i = first; i <= last; ++i) buffer.ScrollBackAdd("line " + std::to_string(i));
}

TEST(ScrollBackAdd, BackspacesLineEndsAndPadding) {
  struct Case {
    std::string received, stored;
  } cases[] = {
      {"abc\b\bxy", "axy"},
      {"\b\b\b", ""},
      {"\bab", "ab"},
      {"a\b\b\bb", "b"},
      {"ab\r\n", "ab"},
      {"x\n\by", "xy"},  // the BS takes back the LF before CR and LF are removed
      {std::string(100, 'z'), std::string(80, 'z')},
      {"a\tb\x07c", "a\tb\x07c"},     // other controls are kept as they are
      {"a\tbc\b\x1b\n", "a\tb\x1b"},  // and do not hide a BS or an LF after them
  };
  for (const Case& c : cases) {
    ScrollBackBuffer buffer;
    buffer.ScrollBackAdd(c.received);
    EXPECT_EQ(Stored(buffer, 0), Padded(c.stored)) << "received " << c.received;
  }
  ScrollBackBuffer buffer;
  buffer.ScrollBackAdd(uint8_t{'Q'});
  EXPECT_EQ(buffer.TrimmedText(0), "Q");
  EXPECT_EQ(Stored(buffer, 1), std::string(80, '+')) << "a node never written";
}

TEST(ScrollBackRing, ScreenfulCountAndTheDroppedOldestLine) {
  ScrollBackBuffer buffer;
  EXPECT_EQ(buffer.Nodes(), 736);
  AddNumbered(buffer, 1, 23);
  EXPECT_FALSE(buffer.Screenful());
  EXPECT_EQ(buffer.Count(), 23);
  AddNumbered(buffer, 24, 24);
  EXPECT_TRUE(buffer.Screenful());
  EXPECT_EQ(buffer.Count(), 24);
  EXPECT_EQ(buffer.TrimmedText(buffer.LastScreen()), "line 1");
  AddNumbered(buffer, 25, 25);
  EXPECT_EQ(buffer.Count(), 255);
  EXPECT_EQ(buffer.TrimmedText(buffer.LastScreen()), "line 2");

  AddNumbered(buffer, 26, 737);
  std::vector<std::string> lines = buffer.StoredLines();
  ASSERT_EQ(lines.size(), 736u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 737");
  EXPECT_EQ(buffer.TrimmedText(buffer.LastScreen()), "line 714");
}

TEST(ScrollBackSave, CreatesThenAppendsAfterADashLine) {
  TempDirectory dir;
  FakeClock clock;
  std::vector<int> errors;
  ErrorReporter report = [&](ErrorNumber number, std::string_view) { errors.push_back(NumberOf(number)); };
  ScrollBackBuffer buffer(3);
  AddNumbered(buffer, 1, 4);  // the ring of 3 keeps 2..4
  std::string path = dir.File("MY.BUF");
  ASSERT_TRUE(SaveScrollBack(buffer, path, clock, report));
  ASSERT_TRUE(SaveScrollBack(buffer, path, clock, report));
  std::string once = "line 2\r\nline 3\r\nline 4\r\n";
  EXPECT_EQ(Slurp(path), once + std::string(80, '-') + "\r\n" + once);
  EXPECT_TRUE(errors.empty());

  EXPECT_FALSE(SaveScrollBack(buffer, dir.File("missing/X.BUF"), clock, report));
  EXPECT_EQ(errors, std::vector<int>{19});
}

TEST(ScrollBackSave, NamesKeepOnlyFileNameCharacters) {
  struct Case {
    std::string typed, name;
  } cases[] = {
      {"MY.FILE", "MYFILE"}, {". . ..", "NONAME"}, {"../etc/x", "etcx"}, {"a b~(1)", "ab~(1)"}, {"", "NONAME"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilteredSaveName(c.typed), c.name) << c.typed;
}

TEST(ScrollBackFind, IgnoresCaseAndStopsAtTheNewestLine) {
  ScrollBackBuffer buffer;
  buffer.ScrollBackAdd("all well");
  buffer.ScrollBackAdd("ERROR #5 at start");
  buffer.ScrollBackAdd("more");
  EXPECT_EQ(FindInScrollBack(buffer, buffer.Oldest(), "error"), std::optional<int>(1));
  EXPECT_EQ(FindInScrollBack(buffer, 1, "error"), std::nullopt) << "only lines after the view are searched";
  EXPECT_EQ(FindInScrollBack(buffer, 0, ""), std::nullopt);
  EXPECT_EQ(FindInScrollBack(buffer, 0, std::string(80, 'x')), std::nullopt);
  EXPECT_EQ(FindInScrollBack(buffer, 0, "+"), std::nullopt) << "never-written nodes are not lines";
}

struct ViewerBench {
  TempDirectory dir;
  testing::WidgetBench bench;
  Settings settings;
  std::vector<int> errors;
  ScrollBackBuffer buffer;
  ViewerBench() { settings.programPath = dir.Path(); }
  void View(std::initializer_list<int> keys) {
    for (int key : keys) bench.Press(key);
    bench.Press(keys::kEscape);
    ScrollBackView(ScrollBackViewContext{bench.ui, buffer, settings, [this](ErrorNumber number, std::string_view) {
                                           errors.push_back(NumberOf(number));
                                         }});
  }
};

TEST(ScrollBackViewer, EmptyBufferSaysSoAndThePreviousScreenComesBack) {
  ViewerBench b;
  auto& platform = b.bench.platform;
  platform.screen.WriteText(1, 5, "underneath", kWhiteOnBlack);
  auto screens = ScreensBeforeKeys(platform, {'S', 'F', keys::kEscape}, [&] {
    ScrollBackView(ScrollBackViewContext{b.bench.ui, b.buffer, b.settings, {}});
  });
  ASSERT_EQ(screens.size(), 3u);
  std::string centre = RowOf(screens[2], 12);
  EXPECT_EQ(centre.substr(centre.find_first_not_of(' ')), "The scroll back buffer is empty");
  EXPECT_EQ(RowOf(screens[2], 25) + " ", kScrollBackStatusText);
  EXPECT_EQ(b.bench.Row(5), "underneath");
  EXPECT_FALSE(b.buffer.viewerActive);
  EXPECT_FALSE(std::filesystem::exists(b.dir.File("NONAME.BUF"))) << "S with nothing stored saves nothing";
}

class ViewerScreens : public ::testing::Test {
 protected:
  // Runs the viewer with the keys (then ESC); returns row 1 as it stood before each key.
  std::vector<std::string> FirstRows(std::vector<int> keys) {
    keys.push_back(keys::kEscape);
    screens = ScreensBeforeKeys(b.bench.platform, keys, [this] {
      ScrollBackView(ScrollBackViewContext{
          b.bench.ui, b.buffer, b.settings,
          [this](ErrorNumber number, std::string_view) { b.errors.push_back(NumberOf(number)); }});
    });
    std::vector<std::string> rows;
    for (const auto& cells : screens) {
      rows.push_back(RowOf(cells, 1));
      firstAttributes.push_back(cells[0].attribute);
    }
    return rows;
  }
  std::vector<ScreenBuffer::Cells> screens;
  ViewerBench b;
  std::vector<uint8_t> firstAttributes;
};

TEST_F(ViewerScreens, FewerThanAScreenDoNotScroll) {
  AddNumbered(b.buffer, 1, 23);
  auto rows = FirstRows({keys::kDown, keys::kPgDn, keys::kEnd});
  for (const auto& row : rows) EXPECT_EQ(row, "line 1");
  EXPECT_EQ(RowOf(screens.back(), 23), "line 23");
  EXPECT_EQ(RowOf(screens.back(), 24), "");
}

TEST_F(ViewerScreens, MovementKeysStopAtBothEnds) {
  AddNumbered(b.buffer, 1, 60);
  auto rows = FirstRows({keys::kDown, keys::kUp, keys::kPgUp, keys::kPgUp, keys::kHome, keys::kUp, keys::kPgDn,
                         keys::kPgDn, keys::kEnd, keys::kPgDn});
  std::vector<std::string> expected = {"line 37", "line 37", "line 36", "line 13", "line 1", "line 1",
                                       "line 1",  "line 24", "line 37", "line 37", "line 37"};
  EXPECT_EQ(rows, expected);
}

TEST_F(ViewerScreens, FindHighlightsTheFoundLineAndSaveFiltersTheName) {
  AddNumbered(b.buffer, 1, 40);
  b.buffer.ScrollBackAdd("ERROR #5");
  AddNumbered(b.buffer, 41, 50);
  std::vector<int> keys = {keys::kHome, 'F'};
  for (char c : std::string("error\r")) keys.push_back(c);
  keys.push_back('s');
  for (char c : std::string("my.File\r")) keys.push_back(c);
  auto rows = FirstRows(keys);
  // After the find's Enter, row 1 holds the found line on light grey.
  ASSERT_GE(rows.size(), 9u);
  EXPECT_EQ(rows[8], "ERROR #5");
  EXPECT_EQ(firstAttributes[8], MakeAttribute(kBlack, kLightGrey));
  EXPECT_EQ(firstAttributes[0], MakeAttribute(kYellow, kBlack));
  std::string saved = Slurp(b.dir.File("MYFILE.BUF"));
  EXPECT_EQ(saved.substr(0, 8), "line 1\r\n");
  EXPECT_NE(saved.find("ERROR #5\r\n"), std::string::npos);
  EXPECT_TRUE(b.errors.empty());
}

TEST_F(ViewerScreens, ANotFoundFindSaysSo) {
  AddNumbered(b.buffer, 1, 30);
  std::vector<int> keys = {'f'};
  for (char c : std::string("nothing\r")) keys.push_back(c);
  std::string message;
  auto& platform = b.bench.platform;
  for (int k : keys) platform.keyboard.Press(k);
  platform.keyboard.Press(keys::kEscape);
  platform.events.onIdle = [&] {
    std::string row = platform.screen.TrimmedRowText(14);
    if (row.find("NOT FOUND!") != std::string::npos) message = row;
  };
  ScrollBackView(ScrollBackViewContext{b.bench.ui, b.buffer, b.settings, {}});
  EXPECT_NE(message.find(" nothing NOT FOUND! "), std::string::npos) << message;
}

// Lines received in a call reach the viewer as they were shown.
class ScrollBackFromSession : public testing::CallFixture {};

TEST_F(ScrollBackFromSession, ReceivedLinesRoundTripIntoTheViewer) {
  LookBack lookBack(ui, settings, [](ErrorNumber, std::string_view) {});
  testing::SessionUnderTest session(callHost,
                                    testing::GivenParts{nullptr, &lookBack, nullptr, nullptr, nullptr, nullptr});
  port.OpenPortWithFifo(1, 38400, 'N', 8, 1);
  modem->carrier = true;
  session.GetEmulator().SetEmulation(Emulation::kAnsi);
  platform.screen.SetCursor(1, 1);
  std::string received;
  for (int i = 1; i <= 30; ++i) received += "Received line " + std::to_string(i) + " \x1b[1mbold\x1b[0m\r\n";
  modem->Say(received);
  platform.events.Delay(50);
  session.ProcessIncoming();
  std::vector<std::string> shown;
  for (int row = 1; row <= 23; ++row) shown.push_back(platform.screen.TrimmedRowText(row));

  auto screens = ScreensBeforeKeys(platform, {keys::kEscape}, [&] { lookBack.View(false); });
  ASSERT_EQ(screens.size(), 1u);
  std::vector<std::string> viewed;
  for (int row = 1; row <= 24; ++row) viewed.push_back(RowOf(screens[0], row));
  ASSERT_EQ(viewed.size(), 24u);
  // The viewer's newest screenful ends with the last line; the screen's 23 rows above the
  // cursor are its last 23 rows.
  EXPECT_EQ(std::vector<std::string>(viewed.begin() + 1, viewed.end()), shown);
  EXPECT_EQ(viewed[0], "Received line 7 bold");
}

}  // namespace
}  // namespace korvelt
