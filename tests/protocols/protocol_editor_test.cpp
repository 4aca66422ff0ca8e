// The protocol editor's menu on the fake platform: what it writes when it is left.
#include "protocols/protocol_editor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/errors.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/key_text.h"
#include "support/temp_directory.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

TEST(ProtocolEditor, LeftWithoutAnEditItLeavesAFileReadOnlyInPartAsItIs) {
  testing::TempDirectory scratch;
  std::string path = scratch.File("KORVELT.PTL");
  std::vector<uint8_t> header(kProtocolRecordSize, 0);
  header[1] = 7;  // one record more than the file holds
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 100); }
  std::vector<int> errors;
  ProtocolTable table =
      LoadProtocols(path, [&](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); });
  EXPECT_EQ(errors, std::vector<int>{18});
  testing::WidgetBench bench;
  bench.Type(KeyText({keys::kEscape}));
  EditProtocols(bench.ui, Settings{}, table, path);
  EXPECT_EQ(FileSize(path), 100);
}

}  // namespace
}  // namespace korvelt
