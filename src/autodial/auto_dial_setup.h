// The auto dialler menu and the screens that build and edit a control file: the
// directory picker, the tagging of up to five entries, the record list and the time form.
#pragma once

#include <functional>
#include <string>

#include "autodial/auto_dial_run.h"
#include "autodial/control_file.h"
#include "toolkit/pick_list.h"

namespace korvelt {

class AutoDialSetUp {
 public:
  // run starts a control file chosen in the menu (its name is set in fileNames first).
  AutoDialSetUp(AutoDialContext& context, std::function<void()> run) : context_(context), run_(std::move(run)) {}

  // The menu of the main menu's auto dialling choice; clears AutoDialActive on leaving.
  void AutoDialMenu();
  void SetUpControlFile();
  void EditControlFile(AutoDialRecords& records, const std::string& controlFileName);
  // Record n, 1..5.
  void EditAutoDialEntry(AutoDialRecords& records, int n);
  void SaveControlFile(AutoDialRecords& records, const std::string& controlFileName);

  // The five records when the set-up leaves them (for the screen tests).
  const AutoDialRecords& LastRecords() const { return records_; }

 private:
  bool ChooseDirectory();
  bool LoadControlFile(const std::string& name);
  // false: the user abandoned the construction.
  bool BuildFromDirectory();
  // A list of the directory's entries: name, bar and number.
  PickListSpec DirectoryPickList(int column, int row, int width, int rows) const;
  std::string RecordItem(const AutoDialEntry& record) const;
  void ShowListTexts();
  int ReadOneKey();
  void ReportError(ErrorNumber error, std::string_view text = {}) { context_.report(error, text); }

  AutoDialContext& context_;
  std::function<void()> run_;
  AutoDialRecords records_{};
};

}  // namespace korvelt
