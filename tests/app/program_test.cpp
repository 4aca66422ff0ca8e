// Start-up, recovery, the run lock, the main menu and the way out, on the fake platform.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/program.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/screen_script.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

using testing::ScreenScript;
using testing::TempDirectory;

std::string Slurp(const std::string& path) {
  auto data = ReadWholeFile(path);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

std::vector<uint8_t> ConfigFor(const std::string& directory, const std::string& userName = "YOUR NAME") {
  Settings settings;
  ApplyDefaults(settings, directory);
  settings.userName = userName;
  std::vector<uint8_t> record;
  EncodeSettings(settings, record);
  return record;
}

struct ProgramRun {
  TempDirectory dir;
  FakePlatform platform;
  std::string out;
  Program program{platform, [this](const std::string& text) { out += text; }};
  ScreenScript script{platform};

  int Start(std::vector<std::string> parameters = {}) { return program.Run(parameters); }
  void QuitFromMainMenu() { script.When("KORVELT MAIN MENU", {keys::F(10)}).When("QUIT KORVELT? (Y/N)", "Y"); }
};

TEST(StartUp, FirstStartInAnEmptyDirectoryRecoversAndWritesTheFile) {
  ProgramRun run;
  run.script.When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::F(10)});
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_TRUE(run.script.Finished()) << run.script.Remaining();
  EXPECT_EQ(FileSize(run.dir.File("KORVELT.CFG")), 3719);
  EXPECT_FALSE(FileExists(run.dir.File("KORVELT.RUN")));
  EXPECT_FALSE(FileExists(run.dir.File("OLDCFG.ZUL")));
  // Two for the warning; the IEMSI packets' file, new as well, is no error.
  std::vector<Speaker::Tone> beeps = {{800, 150}, {600, 100}, {800, 150}, {600, 100}};
  EXPECT_EQ(run.platform.speaker.Tones(), beeps);
  EXPECT_EQ(FileSize(run.dir.File("KORVELT.IEM")), 2300);
  EXPECT_EQ(Slurp(run.dir.File("KORVELT.ERF")).find("IEMSI DEFINITION FILE"), std::string::npos);
  Settings saved = DecodeSettings(*ReadWholeFile(run.dir.File("KORVELT.CFG")));
  EXPECT_EQ(saved.programPath, run.dir.Path());
  EXPECT_EQ(saved.uploadPath, run.dir.Path() + "UPLOAD");
  // The first download needs no paths form to have its directory.
  for (const char* directory : {"UPLOAD", "DOWNLOAD", "SCRIPTS", "PROTOCOL"})
    EXPECT_TRUE(DirectoryExists(run.dir.File(directory))) << directory;
}

TEST(StartUp, WrongSizedFileIsBackedUpThenReplaced) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), std::vector<uint8_t>(100, 'x'));
  run.script.When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::F(10)});
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_EQ(Slurp(run.dir.File("OLDCFG.ZUL")), std::string(100, 'x'));
  EXPECT_EQ(FileSize(run.dir.File("KORVELT.CFG")), 3719);
}

TEST(StartUp, LinksPlantedAtTheConfigurationAndItsCopiesChangeNothingOutside) {
  TempDirectory outside;
  const std::string damaged = outside.File("damaged.cfg"), victim = outside.File("passwd");
  WriteBytes(damaged, std::vector<uint8_t>(100, 'x'));
  WriteBytes(victim, {'r', 'o', 'o', 't'});
  chmod(damaged.c_str(), 0444);
  chmod(victim.c_str(), 0644);
  ProgramRun run;
  for (const char* name : {"KORVELT.CFG.new~", "OLDCFG.ZUL"})
    std::filesystem::create_symlink(victim, run.dir.File(name));
  std::filesystem::create_symlink(damaged, run.dir.File("KORVELT.CFG"));
  run.script.When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("COPYING KORVELT.CFG TO OLDCFG.ZUL HAS FAILED! PRESS A KEY!", " ")
      .When("CONFIGURATION MENU", {keys::F(10)});
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_TRUE(run.script.Finished()) << run.script.Remaining();
  EXPECT_EQ(Slurp(victim), "root");
  EXPECT_EQ(Slurp(damaged), std::string(100, 'x'));
  struct stat st {};
  ASSERT_EQ(stat(damaged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the start-up's attribute reset followed the link";
  EXPECT_FALSE(std::filesystem::is_symlink(run.dir.File("KORVELT.CFG")));
  EXPECT_EQ(FileSize(run.dir.File("KORVELT.CFG")), 3719);
}

TEST(StartUp, EscapeInRecoveryWritesNothingAndAsksAgain) {
  ProgramRun run;
  run.script.When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::kEscape})
      .When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::F(10)});
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_TRUE(run.script.Finished()) << run.script.Remaining();
}

TEST(StartUp, OldVersionFileIsUpgradedInPlace) {
  ProgramRun run;
  std::vector<uint8_t> old = ConfigFor(run.dir.Path(), "FRED BLOGGS");
  old.resize(3565);
  WriteBytes(run.dir.File("KORVELT.CFG"), old);
  bool sawMessage = false;
  run.platform.events.onIdle = nullptr;
  ScreenScript script(run.platform);
  script.When("OLD VERSION OF CONFIGURATION FILE BEING UPDATED", "");
  script.When("KORVELT MAIN MENU", {keys::F(10)}).When("QUIT KORVELT? (Y/N)", "Y");
  EXPECT_EQ(run.Start(), 0);
  sawMessage = script.Finished();
  EXPECT_TRUE(sawMessage) << script.Remaining();
  auto upgraded = *ReadWholeFile(run.dir.File("KORVELT.CFG"));
  ASSERT_EQ(upgraded.size(), 3719u);
  EXPECT_TRUE(std::equal(old.begin(), old.begin() + 3564, upgraded.begin()));
  EXPECT_EQ(DecodeSettings(upgraded).modemError, "ERROR");
  EXPECT_EQ(run.program.GetSettings().userName, "FRED BLOGGS");
}

TEST(StartUp, WrongProgramPathKeepsStoredValuesUntilThePathIsMended) {
  ProgramRun run;
  WriteBytes(run.dir.File("notadir"), {});  // nothing can be made below a plain file
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.File("notadir/korvelt"), "FRED BLOGGS"));
  std::vector<int> clearAllFields;
  for (int field = 0; field < 5; ++field) {
    clearAllFields.push_back(keys::kEnd);
    clearAllFields.insert(clearAllFields.end(), 80, keys::kBackspace);
    clearAllFields.push_back(keys::kDown);
  }
  clearAllFields.push_back(keys::F(10));
  run.script.When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::F(10)})  // EXIT with the path still wrong: #28, and again
      .When("ERROR #28 - CANNOT FIND KORVELT.EXE ON PROGRAM PATH!", "")
      .When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::F(5)})
      .When("ENTER DIRECTORY PATHS", clearAllFields)
      .When("CONFIGURATION MENU", {keys::F(10)});
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_TRUE(run.script.Finished()) << run.script.Remaining();
  EXPECT_EQ(run.program.GetSettings().userName, "FRED BLOGGS");
  EXPECT_EQ(run.program.GetSettings().programPath, run.dir.Path());
  EXPECT_TRUE(DirectoryExists(run.dir.File("SCRIPTS")));
  EXPECT_TRUE(DirectoryExists(run.dir.File("DOWNLOAD")));
  EXPECT_EQ(DecodeSettings(*ReadWholeFile(run.dir.File("KORVELT.CFG"))).programPath, run.dir.Path());
}

TEST(StartUp, ConfigurationFollowsTheKorveltVariable) {
  ProgramRun run;
  std::filesystem::create_directory(run.dir.File("cfg"));
  run.platform.environment.Set("KORVELT", run.dir.File("cfg"));
  WriteBytes(run.dir.File("cfg/KORVELT.CFG"), ConfigFor(run.dir.Path()));
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_EQ(run.program.ConfigFileName(), run.dir.File("cfg") + "/KORVELT.CFG");
  EXPECT_FALSE(FileExists(run.dir.File("KORVELT.CFG")));
}

TEST(RunLock, LeftBehindByACrashAsksAndDecliningRemovesIt) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  WriteBytes(run.dir.File("KORVELT.RUN"), {});
  run.script.When("KORVELT IS ALREADY RUNNING! RUN IT AGAIN? (Y/N)", "n");
  EXPECT_EQ(run.Start(), 1);
  EXPECT_FALSE(FileExists(run.dir.File("KORVELT.RUN")));
}

TEST(RunLock, ALinkInItsPlaceCreatesNothingOutside) {
  TempDirectory outside;
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  std::filesystem::create_symlink(outside.File("nologin"), run.dir.File("KORVELT.RUN"));
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_FALSE(std::filesystem::exists(outside.File("nologin")));
}

TEST(RunLock, ALinkToAFileInItsPlaceIsReplacedWithoutAskingAndTheFileIsLeftAlone) {
  TempDirectory outside;
  WriteBytes(outside.File("target"), {'k', 'e', 'p', 't'});
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  std::filesystem::create_symlink(outside.File("target"), run.dir.File("KORVELT.RUN"));
  bool lockedWhileRunning = false;
  auto script = run.platform.events.onIdle;
  run.platform.events.onIdle = [&] {
    if (RunLock::Probe(run.dir.File("KORVELT.RUN")) == RunLock::State::kHeldByLiveCopy) lockedWhileRunning = true;
    script();
  };
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_TRUE(lockedWhileRunning);
  EXPECT_EQ(testing::Slurp(outside.File("target")), "kept");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(run.dir.File("KORVELT.RUN"))));
}

TEST(StartUp, TemporariesOfASaveCutShortAreRemovedAndNothingElse) {
  TempDirectory outside;
  WriteBytes(outside.File("target"), {'k', 'e', 'p', 't'});
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  WriteBytes(run.dir.File("KORVELT.PHN.new~"), {'h', 'a', 'l', 'f'});
  WriteBytes(run.dir.File("KEPT.new"), {'x'});
  std::filesystem::create_symlink(outside.File("target"), run.dir.File("KORVELT.MAC.new~"));
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(run.dir.File("KORVELT.PHN.new~"))));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(run.dir.File("KORVELT.MAC.new~"))));
  EXPECT_TRUE(FileExists(run.dir.File("KEPT.new")));
  EXPECT_EQ(testing::Slurp(outside.File("target")), "kept");
}

TEST(RunLock, ALiveCopysLockSurvivesASecondCopy) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  RunLock first;
  first.Take(run.dir.File("KORVELT.RUN"));
  run.script.When("KORVELT IS ALREADY RUNNING! RUN IT AGAIN? (Y/N)", "y");
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start(), 0);
  EXPECT_TRUE(FileExists(run.dir.File("KORVELT.RUN")));
}

TEST(StartUp, VersionAndHelpTouchNothing) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.RUN"), {});  // a crashed copy's, for the next real start to ask about
  EXPECT_EQ(run.Start({"V"}), 0);
  EXPECT_EQ(run.out, "\nKORVELT version 2.00\nInternal revision number - #1 : 1st July 1993\n");
  run.out.clear();
  EXPECT_EQ(run.Start({"HELP"}), 0);
  EXPECT_NE(run.out.find("VALID PROGRAM SWITCHES :"), std::string::npos);
  EXPECT_NE(run.out.find("HELP or ?         - This help screen"), std::string::npos);
  run.out.clear();
  EXPECT_EQ(run.Start({"DIR=WORK", "--version"}), 0);
  EXPECT_EQ(run.out, "korvelt 2.00\n");
  run.out.clear();
  EXPECT_EQ(run.Start({"--help"}), 0);
  EXPECT_EQ(run.out.rfind("Usage: korvelt [SWITCH]...\n", 0), 0u);
  EXPECT_FALSE(FileExists(run.dir.File("KORVELT.CFG")));
  EXPECT_TRUE(FileExists(run.dir.File("KORVELT.RUN")));
  EXPECT_EQ(run.platform.console.presents_, 0);
}

TEST(StartUp, MissingFileListIsErrorFortyFour) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start({"FILE=nothing.lst"}), 0);
  EXPECT_NE(Slurp(run.dir.File("KORVELT.ERF")).find("ERROR #44 - SPECIFIED FILE LISTING DOES NOT EXIST!"),
            std::string::npos);
}

TEST(StartUp, FileListKeepsTwentyNonEmptyLines) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  std::string lines;
  for (int i = 1; i <= 25; ++i) lines += "file" + std::to_string(i) + "-with-a-long-name.zip\r\n\r\n";
  std::ofstream(run.dir.File("files.lst")) << lines;
  run.QuitFromMainMenu();
  EXPECT_EQ(run.Start({"FILE=files.lst"}), 0);
  ASSERT_EQ(run.program.Files().size(), 20u);
  EXPECT_EQ(run.program.Files()[0], "FILE1-WITH-A");
}

TEST(Errors, AnUncaughtFaultEndsTheProgramAsErrorOne) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  run.program.SetMenuAction(3, [] { throw std::runtime_error("AutoDialMenu"); });
  run.script.When("KORVELT MAIN MENU", {keys::F(4)});
  EXPECT_EQ(run.Start(), 1);
  EXPECT_NE(Slurp(run.dir.File("KORVELT.ERF")).find(" FATAL ERROR -  SYSTEM ERROR AT AUTODIALMENU ERROR CODE = 217 "),
            std::string::npos);
  EXPECT_NE(run.out.find("A fatal error occurred within KORVELT."), std::string::npos);
  EXPECT_FALSE(FileExists(run.dir.File("KORVELT.RUN")));
  EXPECT_EQ(run.program.GetSettings().colours.barBackground, kRed);
}

TEST(Errors, AReportShowsFourSecondsAndLeavesTheScreenAsItWas) {
  ProgramRun run;
  run.program.GetSettings().programPath = run.dir.Path();
  run.program.GetSettings().soundMode = 1;
  run.platform.screen.WriteText(1, 14, "underneath", 7);
  int64_t before = run.platform.clock.MonotonicMs();
  run.program.ReportError(ErrorNumber::kCannotCreate, "CONFIGURATION FILE!");
  EXPECT_EQ(run.platform.clock.MonotonicMs() - before, 4000 + 250);  // the beep, then the box's time
  EXPECT_EQ(run.platform.screen.TrimmedRowText(14), "underneath");
  run.program.GetSettings().soundMode = 0;
  run.platform.speaker.ForgetTones();
  run.program.ReportError(ErrorNumber::kNoConnectString);
  EXPECT_TRUE(run.platform.speaker.Tones().empty());
}

TEST(Errors, WithoutAProgramDirectoryTheErrorFileGoesToTheCurrentOne) {
  ProgramRun run;
  run.program.GetSettings().programPath = "\x01\xfe junk from a damaged file";
  run.program.ReportError(ErrorNumber::kNoConnectString);
  EXPECT_NE(Slurp(run.dir.File("KORVELT.ERF")).find("ERROR #4"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.Path()), std::filesystem::directory_iterator()),
            1);
}

TEST(MainMenu, ShowsItsTopicsAndRemembersTheLastChoice) {
  ProgramRun run;
  WriteBytes(run.dir.File("KORVELT.CFG"), ConfigFor(run.dir.Path()));
  int opened = 0;
  run.program.SetMenuAction(4, [&opened] { ++opened; });
  run.script.When("KORVELT MAIN MENU", {keys::kDown, keys::kDown, keys::kDown, keys::kDown, keys::kEnter});
  run.script.When("Define macros with associated keystrokes", {keys::kEscape});
  run.script.When("QUIT KORVELT? (Y/N)", "N");
  run.script.When("Define macros with associated keystrokes", {keys::F(10)});
  run.script.When("QUIT KORVELT? (Y/N)", {keys::kEnter});
  EXPECT_EQ(run.Start(), 0);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(run.script.Finished()) << run.script.Remaining();
}

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

TEST(SaveSettings, APlaceThatCannotTakeTheFileIsErrorNineteen) {
  for (const char* where : {"notadir/KORVELT.CFG", "KORVELT.CFG"}) {
    ProgramRun run;
    run.program.GetSettings().programPath = run.dir.Path();
    WriteBytes(run.dir.File("notadir"), {});
    std::filesystem::create_directory(run.dir.File("KORVELT.CFG"));
    run.program.SetConfigFileName(run.dir.File(where));
    run.program.SaveSettings();
    EXPECT_NE(Slurp(run.dir.File("KORVELT.ERF")).find(" ERROR #19 - CANNOT CREATE CONFIGURATION FILE!! "),
              std::string::npos)
        << where;
  }
}

TEST(SaveSettings, AFullDiskEndsTheProgramAndKeepsTheOldFile) {
  ProgramRun run;
  std::vector<uint8_t> good = ConfigFor(run.dir.Path(), "KEEP ME");
  WriteBytes(run.dir.File("KORVELT.CFG"), good);
  run.program.SetConfigFileName(run.dir.File("KORVELT.CFG"));
  ApplyDefaults(run.program.GetSettings(), run.dir.Path());
  // A file size limit makes every write past 1000 bytes fail, as a full disk would.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(run.program.SaveSettings(), RuntimeFault);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(*ReadWholeFile(run.dir.File("KORVELT.CFG")), good);
}

TEST(SaveSettings, SavingTwiceWritesTheSameBytes) {
  ProgramRun run;
  ApplyDefaults(run.program.GetSettings(), run.dir.Path());
  run.program.SetConfigFileName(run.dir.File("KORVELT.CFG"));
  run.program.SaveSettings();
  auto first = *ReadWholeFile(run.dir.File("KORVELT.CFG"));
  run.program.SaveSettings();
  EXPECT_EQ(*ReadWholeFile(run.dir.File("KORVELT.CFG")), first);
  EXPECT_EQ(first.size(), 3719u);
}

}  // namespace
}  // namespace korvelt
