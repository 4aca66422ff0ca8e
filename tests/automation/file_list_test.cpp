// The file list: loading a FILE= listing, the editor's twenty fields, DEL, and typing the
// names for SEND FILES and F5.
#include "automation/file_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "support/temp_directory.h"
#include "toolkit/key_source.h"
#include "toolkit/ui.h"

namespace korvelt {
namespace {

TEST(FileList, LoadTakesTwentyNonEmptyLinesCutAndUpperCased) {
  testing::TempDirectory directory;
  std::ofstream out(directory.File("LIST.TXT"), std::ios::binary);
  out << "\r\n  \r\nabcdefghijklmnop.zip\r\n";
  for (int i = 2; i <= 25; ++i) out << "file" << i << ".zip\r\n\r\n";
  out.close();
  std::optional<FileList> list = LoadFileList(directory.File("LIST.TXT"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), kFileListEntries);
  EXPECT_EQ(list->front(), "ABCDEFGHIJKL");
  EXPECT_EQ(list->back(), "FILE20.ZIP");
  EXPECT_FALSE(LoadFileList(directory.File("NONE.TXT")));
}

TEST(FileList, TypedNamesEachWithAReturnAndOneMore) {
  EXPECT_EQ(TypeFileList({"A.ZIP", "B.ZIP", "C.ZIP"}), "A.ZIP\rB.ZIP\rC.ZIP\r\r");
  EXPECT_EQ(TypeFileList({}), "\r");
  EXPECT_EQ(TypeFileList({"X\xFF[@Y]"}), "X[@Y]\r\r") << "no command bracket reaches the keys";
  FileList full(kFileListEntries, "ABCDEFGH.ZIP");
  EXPECT_EQ(TypeFileList(full).size(), 255u);
}

TEST(FileList, EditorFieldsAreCompactedAndDelClearsTheList) {
  FakePlatform platform;
  Colours colours;
  DirectKeySource keys(platform);
  Ui ui(platform, keys, colours, [] { return true; });
  FileList list;
  platform.keyboard.Type("a.zip");
  for (int i = 0; i < 2; ++i) platform.keyboard.Press(keys::kDown);
  platform.keyboard.Type("b zip");  // the blank is refused
  for (int i = 0; i < 4; ++i) platform.keyboard.Press(keys::kDown);
  platform.keyboard.Type("c.zip");
  platform.keyboard.Press(keys::kUp);
  platform.keyboard.Press(keys::F(10));
  EditFileList(ui, list);
  EXPECT_EQ(list, (FileList{"A.ZIP", "BZIP", "C.ZIP"}));

  platform.keyboard.Press(keys::kUp);  // wraps from the first empty field (4) ... to 3
  platform.keyboard.Press(keys::kEscape);
  EditFileList(ui, list);
  EXPECT_EQ(list.size(), 3u);

  EXPECT_TRUE(FileListFromFields({"del", "A.ZIP"}).empty());
  EXPECT_EQ(FileListFromFields({"", "X", "", "Y"}), (FileList{"X", "Y"}));
}

}  // namespace
}  // namespace korvelt
