// The modem strings form: reset, initialisation, hang-up, responses, prefixes and connect strings.
#include "setup/configuration_menu.h"
#include "toolkit/box.h"
#include "toolkit/line_editor.h"

namespace korvelt {

namespace {

constexpr size_t kLongString = 255, kConnectString = 50, kShortString = 20;
constexpr const char* kEmptyResetOrInit = "AT^M";

struct ModemField {
  const char* label;
  int labelColumn, row, fieldColumn, shown;
  size_t maxLength;
};

// In the order the form visits them.
constexpr ModemField kModemFields[] = {
    {"RESET", 6, 4, 24, 50, kLongString},
    {"INITIALISATION", 6, 5, 24, 50, kLongString},
    {"HANG UP", 6, 6, 24, 50, kLongString},
    {"MODEM OK", 6, 7, 24, 15, kShortString},
    {"MODEM ERROR", 43, 7, 59, 15, kShortString},
    {"PREFIX 1", 6, 8, 24, 50, kLongString},
    {"PREFIX 2", 6, 9, 24, 50, kLongString},
    {"PREFIX 3", 6, 10, 24, 50, kLongString},
    {"PREFIX 4", 6, 11, 24, 50, kLongString},
    {"PREFIX 5", 6, 12, 24, 50, kLongString},
    {"BUSY STRINGS", 6, 13, 24, 50, kLongString},
    {"PORT LOCKED?", 6, 14, 24, 1, 1},
    {"CONNECT 300", 6, 16, 24, 15, kConnectString},
    {"CONNECT 1200", 43, 16, 59, 15, kConnectString},
    {"CONNECT 2400", 6, 17, 24, 15, kConnectString},
    {"CONNECT 4800", 43, 17, 59, 15, kConnectString},
    {"CONNECT 7200", 6, 18, 24, 15, kConnectString},
    {"CONNECT 9600", 43, 18, 59, 15, kConnectString},
    {"CONNECT 12000", 6, 19, 24, 15, kConnectString},
    {"CONNECT 14400", 43, 19, 59, 15, kConnectString},
    {"CONNECT 19200", 6, 20, 24, 15, kConnectString},
    {"CONNECT 38400", 43, 20, 59, 15, kConnectString},
    {"CONNECT 57600", 6, 21, 24, 15, kConnectString},
    {"MERCURY PREFIX", 6, 23, 24, 50, kConnectString},
};
constexpr size_t kPortLockedField = 11, kFirstConnectField = 12, kMercuryField = 23;

const std::vector<std::string> kModemHelp = {"The strings you enter here are summarised as follows;",
                                             "=RESET will perform a software initialisation. (*)",
                                             "=INITIALISATION is used to initialise the 'S' registers and",
                                             "=  result codes your modem returns. (*)",
                                             "=HANG UP will be sent to your modem to hang up the line and drop",
                                             "=  the signal carrier should KORVELT's faster methods fail. (*)",
                                             "=MODEM OK is returned for succesfully executed commands.",
                                             "=MODEM ERROR is what the modem returns on an error.",
                                             "=PREFIX 1..5 are sent to your modem prior to dialling the selected",
                                             "=  number from the dialling directory.",
                                             "=BUSY STRINGS are the responses your modem returns should a",
                                             "=  connection fail to be made. These should all be entered",
                                             "=  on the one line, separated by commas.",
                                             "=Set PORT LOCKED to 'Y' to prevent your modem renegotiating",
                                             "=  then baud rate in accordance with the connect string.",
                                             "=CONNECT 300..38400 are the strings your modem returns on a ",
                                             "=  successful connection. (*)",
                                             "=MERCURY PREFIX should contain the preceding Mercury code (131)",
                                             "=  followed by your personal code number.",
                                             "A '#' character will be replaced by a carriage return in the",
                                             "above string fields marked (*). ",
                                             "A ^ followed by a further character can be used to represent",
                                             "a control character. (eg ^J = Linefeed)"};

// The settings' strings in the form's field order (the PORT LOCKED field as Y or N).
std::vector<std::string> FieldValues(const Settings& s) {
  std::vector<std::string> v = {s.modemReset, s.modemInit, s.modemHangUp, s.modemOk, s.modemError};
  v.insert(v.end(), s.dialPrefix.begin(), s.dialPrefix.end());
  v.push_back(s.busyStrings);
  v.push_back(s.portLocked ? "Y" : "N");
  v.insert(v.end(), s.connectStrings.begin(), s.connectStrings.end());
  v.push_back(s.mercuryPrefix);
  return v;
}

void StoreFieldValues(Settings& s, const std::vector<std::string>& v) {
  s.modemReset = v[0].empty() ? kEmptyResetOrInit : v[0];
  s.modemInit = v[1].empty() ? kEmptyResetOrInit : v[1];
  s.modemHangUp = v[2];
  s.modemOk = v[3];
  s.modemError = v[4];
  for (size_t i = 0; i < s.dialPrefix.size(); ++i) s.dialPrefix[i] = v[5 + i];
  s.busyStrings = v[10];
  s.portLocked = v[kPortLockedField] == "Y" || v[kPortLockedField] == "y";
  for (size_t i = 0; i < s.connectStrings.size(); ++i) s.connectStrings[i] = v[kFirstConnectField + i];
  s.mercuryPrefix = v[kMercuryField];
}

void DrawModemStringsScreen(Ui& ui, const Colours& c) {
  ScreenBuffer& screen = ui.Screen();
  ui.TitleLine();
  uint8_t prompt = c.Prompt();
  DrawFilledBox(screen, 4, 3, 75, 24, prompt, c.boxStyle);
  DrawBoxTitle(screen, 4, 3, 75, " ENTER MODEM CONTROL STRINGS ", prompt, c.boxStyle);
  DrawBoxTitle(screen, 4, 24, 75, " F1 HELP, F10 ACCEPTS, ESC ABORTS ", prompt, c.boxStyle);
  for (const ModemField& field : kModemFields) screen.WriteText(field.labelColumn, field.row, field.label, prompt);
}

}  // namespace

void EditModemStrings(ConfigurationContext& context) {
  Ui& ui = context.ui;
  DrawModemStringsScreen(ui, context.settings.colours);
  Form form;
  for (const ModemField& field : kModemFields)
    form.fields.push_back(FieldSpec{field.fieldColumn, field.row, field.shown, field.maxLength});
  form.fields[kPortLockedField].filter = FieldFilter::kYesNo;
  form.fields[kPortLockedField].upperCase = true;
  form.onHelp = [&ui] { ui.ShowHelpPage("EDITING MODEM CONTROL STRINGS", kModemHelp); };
  std::vector<std::string> values = FieldValues(context.settings);
  size_t current = 0;
  for (;;) {
    if (RunForm(ui, form, values, current) == FormExit::kAccept) break;
    Answer answer = ui.AskYesNo(" Do you want to accept these strings? (Y/N) ");
    if (answer == Answer::kYes) break;
    if (answer == Answer::kNo) return;
  }
  StoreFieldValues(context.settings, values);
}

}  // namespace korvelt
