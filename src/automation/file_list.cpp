// The file list: up to 20 file names typed to the remote system on request, its
// loading from a FILE= listing, its editor, and its typing into the pending keys.
#include "automation/file_list.h"

#include "automation/key_tokens.h"
#include "automation/script_text.h"
#include "platform/files.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"

namespace korvelt {

namespace {

constexpr size_t kFileListMaxBytes = 64 * 1024;
constexpr int kEditorLeft = 29, kEditorTop = 2, kEditorRight = 50, kEditorBottom = 24;
constexpr int kNumberColumn = 31, kFieldColumn = 36, kFirstFieldRow = 4;

}  // namespace

std::optional<FileList> LoadFileList(const std::string& path) {
  // Enough for every name the list holds, each on a line of its own with room for blanks.
  BoundedRead read = ReadRegularFile(path, kFileListMaxBytes);
  if (!read.Read()) return std::nullopt;
  const std::vector<uint8_t>* data = &read.bytes;
  FileList list;
  std::string line;
  auto take = [&list, &line]() {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && list.size() < kFileListEntries) {
      if (line.size() > kFileListNameLength) line.resize(kFileListNameLength);
      list.push_back(UpperCased(line));
    }
    line.clear();
  };
  for (uint8_t byte : *data) {
    if (byte == '\n')
      take();
    else if (byte != 0x1A)
      line.push_back(static_cast<char>(byte));
  }
  take();
  return list;
}

// Only printable characters reach the pending keys: a name never becomes a command or
// an ALT key there.
std::string TypeFileList(const FileList& list) {
  std::string keys;
  for (const std::string& name : list) {
    for (char c : name)
      if (c > ' ' && c < 127) keys += c;
    keys += '\r';
  }
  keys += '\r';
  if (keys.size() > kMaxKeyText) keys.resize(kMaxKeyText);
  return keys;
}

void ClearFileList(FileList& list) { list.clear(); }

std::vector<std::string> FileListFields(const FileList& list) {
  std::vector<std::string> fields(list.begin(), list.end());
  fields.resize(kFileListEntries);
  return fields;
}

FileList FileListFromFields(const std::vector<std::string>& fields) {
  FileList list;
  if (!fields.empty() && UpperCased(fields.front()) == "DEL") return list;
  for (const std::string& field : fields) {
    std::string name = UpperCased(field.substr(0, kFileListNameLength));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty() && list.size() < kFileListEntries) list.push_back(name);
  }
  return list;
}

void EditFileList(Ui& ui, FileList& list) {
  ScreenBuffer& screen = ui.Screen();
  ScreenBuffer::Saved saved = screen.Save();
  const Colours& colours = ui.GetColours();
  DrawFilledBox(screen, kEditorLeft, kEditorTop, kEditorRight, kEditorBottom, colours.Menu(), colours.boxStyle);
  DrawBoxTitle(screen, kEditorLeft, kEditorTop, kEditorRight, " EDIT FILE LIST ", colours.Border(), colours.boxStyle);
  std::string bottom = " F10 SAVES ";
  screen.WriteText(kEditorLeft + (kEditorRight - kEditorLeft + 1 - static_cast<int>(bottom.size())) / 2, kEditorBottom,
                   bottom, colours.Border());
  Form form;
  for (size_t i = 0; i < kFileListEntries; ++i) {
    int row = kFirstFieldRow + static_cast<int>(i);
    std::string number = std::to_string(i + 1) + (i < 9 ? "  -" : " -");
    screen.WriteText(kNumberColumn, row, number, colours.Prompt());
    form.fields.push_back(FieldSpec{kFieldColumn, row, static_cast<int>(kFileListNameLength), kFileListNameLength, true,
                                    FieldFilter::kFileName});
  }
  form.onHelp = [&ui] {
    ui.ShowHelpPage(
        " EDITING THE FILE LIST ",
        {" Enter up to twenty file names in the fields provided. ",
         " These files' names will be sent to the remote system ",
         " on invoking the SEND FILES script file command, allowing ",
         " unattended file downloads without having to rewrite your ", " script file for every download.", "",
         " You can only enter valid DOS characters in the fields, ", " with the exception of the '.' period. ",
         " If you enter 'DEL' as the first file name then the whole ", " list will be deleted when you press F10. "});
  };
  std::vector<std::string> fields = FileListFields(list);
  size_t current = std::min(list.size(), kFileListEntries - 1);
  RunForm(ui, form, fields, current);
  list = FileListFromFields(fields);
  screen.Restore(saved);
}

}  // namespace korvelt
