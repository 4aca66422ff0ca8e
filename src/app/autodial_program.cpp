// The auto dialler opened from the program: its menu from the main menu, the run that
// the AUTO switch starts, and the kill key of the session.
#include "app/program.h"
#include "app/program_file_host.h"
#include "autodial/auto_dial_run.h"
#include "autodial/auto_dial_setup.h"
#include "terminal/hot_keys.h"
#include "terminal/look_back.h"
#include "terminal/session_hookup.h"

namespace korvelt {

void Program::OpenAutoDialMenu() {
  ProgramFileHost files(ui, settings, errors);
  AutoDialContext context{ui, settings, callLine, reporter, *dialler, fileNames, directoryState, files};
  AutoDialRun run(context);
  AutoDialSetUp setUp(context, [&run] { run.RunAutoDialler(RunOrigin::kMenu); });
  setUp.AutoDialMenu();
}

void Program::RunAutoDialFromCommandLine() {
  ProgramFileHost files(ui, settings, errors);
  AutoDialContext context{ui, settings, callLine, reporter, *dialler, fileNames, directoryState, files};
  AutoDialRun run(context);
  call.autoDialActive = true;
  if (run.RunAutoDialler(RunOrigin::kCommandLine) == RunEnd::kStopped) {
    call.autoDialActive = false;
    return;
  }
  // The screen goes when the program ends; the table stays on the terminal for the morning.
  if (run.ShowedResults()) {
    std::string table = "RESULTS OF AUTO DIALLER SESSION\n";
    for (const std::string& line : run.ResultLines()) table += "  " + line + "\n";
    WriteStandardOutput(table);
  }
  lookBack->DumpIfAsked();
  throw ProgramExit{0};
}

void Program::ConnectAutoDialKill() {
  HotKeyServices& hot = hotKeyParts->Handler().Services();
  hot.autoDiallerRunning = [this] { return call.autoDialActive; };
  hot.killAutoDialler = [this] {
    if (ui.AskYesNo(" KILL AUTO DIALLER SESSION - ARE YOU SURE? (Y/N) ") == Answer::kYes) call.autoDialActive = false;
    ui.ClearStatusLine();
  };
}

}  // namespace korvelt
