// The case-insensitive look-up of names and masks and what it keeps of each directory: it
// follows the program's own new files and every change made under it, at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// Checks that ResolvePath finds a name in any case and returns it as spelled on disk, or unchanged
// if there is none, and that masks and listings follow the same rule. Write uses a plain stream
// and not the program's file functions, so it stands for a change made from outside. A
// TempDirectory becomes the current directory when it is made, and the look-ups of relative names
// depend on that.
void Write(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

TEST(CaseInsensitiveLookUp, EachChangeIsSeenByTheNextLookUp) {
  TempDirectory dir;
  // A crowded directory, so that a change has to be noticed among many entries that stay the same.
  for (int i = 0; i < 2000; ++i) Write(dir.File("other" + std::to_string(i) + ".dat"));
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string lookUp, expected;
  };
  const std::string log = dir.File("KORVELT.LOG");
  // The steps build on each other and must keep their order: a row finds the files that the rows
  // before it have left. Each change is followed at once by its look-up, with no pause in which a
  // stale listing could expire.
  const Step steps[] = {
      {"nothing there yet", [] {}, log, log},
      {"made outside", [&] { Write(dir.File("korvelt.log")); }, log, dir.File("korvelt.log")},
      {"renamed outside", [&] { fs::rename(dir.File("korvelt.log"), dir.File("Korvelt.Log")); }, log,
       dir.File("Korvelt.Log")},
      {"removed outside", [&] { fs::remove(dir.File("Korvelt.Log")); }, log, log},
      {"appended to by the program", [&] { ASSERT_TRUE(AppendToFile(dir.File("korvelt.LOG"), "x")); }, log,
       dir.File("korvelt.LOG")},
      {"the same, by a relative name", [] {}, "KORVELT.log", "korvelt.LOG"},
      {"written by the program",
       [&] {
         // A failed ASSERT leaves only this lambda, so the loop still goes on to the look-up.
         ASSERT_EQ(WriteFileReplacing(dir.File("Setup.Cfg"), {1, 2}), WriteResult::kOk);
       },
       dir.File("SETUP.CFG"), dir.File("Setup.Cfg")},
      {"copied by the program", [&] { CopyFile(dir.File("Setup.Cfg"), dir.File("copy.cfg")); }, dir.File("COPY.CFG"),
       dir.File("copy.cfg")},
      {"created by the program", [&] { ::close(OpenCreating(dir.File("korvelt.run"), O_WRONLY | O_CLOEXEC, 0644)); },
       dir.File("KORVELT.RUN"), dir.File("korvelt.run")},
      {"the program's file removed outside", [&] { fs::remove(dir.File("korvelt.run")); }, dir.File("KORVELT.RUN"),
       dir.File("KORVELT.RUN")},
      {"many others made outside", [&] { Write(dir.File("other1999.DAT.new")); }, dir.File("OTHER1999.DAT.NEW"),
       dir.File("other1999.DAT.new")},
      {"a directory in the place of a name", [&] { fs::create_directory(dir.File("scripts")); }, dir.File("SCRIPTS"),
       dir.File("scripts")},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(ResolvePath(step.lookUp), step.expected) << step.what;
  }
}

TEST(CaseInsensitiveLookUp, ARelativeNameIsLookedUpInTheCurrentDirectory) {
  TempDirectory first;
  Write(first.File("one.txt"));
  // The answer is as relative as the question, with no directory put in front.
  EXPECT_EQ(ResolvePath("ONE.TXT"), "one.txt");
  EXPECT_EQ(ResolvePath("TWO.TXT"), "TWO.TXT");
  TempDirectory second;  // now the current directory
  Write(second.File("Two.Txt"));
  // The file of this name is in the first directory. What was learned there must not be used for
  // the same relative name here.
  EXPECT_EQ(ResolvePath("ONE.TXT"), "ONE.TXT");
  EXPECT_EQ(ResolvePath("TWO.TXT"), "Two.Txt");
}

TEST(Masks, MatchWithoutRegardToCaseAsOnDos) {
  // The mask has to cover the whole name, so HOME.PHN.BAK fails *.PHN. A star may stand for
  // nothing, as in .PHN, and a question mark takes one character. A name without a dot counts as
  // having an empty extension, so README fits *.* and README.*. Characters after a star still
  // count: N*X.AUT does not take NIGHT.AUT.
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"home.phn", "*.PHN", true},
      {"HOME.PHN.BAK", "*.PHN", false},
      {".PHN", "*.PHN", true},
      {"PHN", "*.PHN", false},
      {"a.cap", "*.?AP", true},
      {"README", "READ*.*", true},
      {"README", "*.*", true},
      {"readme", "README.*", true},
      {"night.aut", "N*T.AUT", true},
      {"NIGHT.AUT", "N*X.AUT", false},
      {"x", "*", true},
      {"", "*.PHN", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

TEST(Masks, ListingFindsTheRegularFilesOfTheDirectoryAsItIsNow) {
  TempDirectory dir;
  for (const char* name : {"b.phn", "A.PHN", "c.cap", "x.phn.bak"}) Write(dir.File(name));
  // Its name fits the mask, but a directory must not be listed.
  fs::create_directory(dir.File("folder.phn"));
  EXPECT_EQ(ListMatching(dir.Path(), "*.PHN"), (std::vector<std::string>{"A.PHN", "b.phn"}));
  Write(dir.File("new.Phn"));
  fs::remove(dir.File("b.phn"));
  // The second listing has to show both changes made since the first, and names come back in order
  // and in their own spelling.
  EXPECT_EQ(ListMatching(dir.Path(), "*.phn"), (std::vector<std::string>{"A.PHN", "new.Phn"}));
  EXPECT_EQ(ListMatching("", "*.CAP"), (std::vector<std::string>{"c.cap"})) << "the current directory";
  // A directory that does not exist gives an empty list.
  EXPECT_TRUE(ListMatching(dir.File("missing"), "*.*").empty());
}

}  // namespace
}  // namespace korvelt
