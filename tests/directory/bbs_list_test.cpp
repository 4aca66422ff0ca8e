// BBS lists: the INI reader on hostile files, the import's table of cases, a list of
// hundreds of boards of every connection type, the export and its round trip.
#include "directory/bbs_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_directory.h"

namespace korvelt {
namespace {

using namespace std::string_literals;
using testing::TempDirectory;

// Feeds BBS list text through the INI reader and the import, then through the export and back, and
// checks what becomes of each board. ReadAll hands over single bytes and drains finished sections
// after each one, then calls Finish for the section still open at the end. The import tests share
// a pattern: a DirectoryList receives the entries, a NumberBook holds numbers that an entry refers
// to by a star number such as *0000, and an ImportSummary counts what was left out and why. The
// last test runs the same path on real files.
std::vector<IniSection> ReadAll(std::string_view text) {
  IniReader reader;
  std::vector<IniSection> sections;
  for (char c : text) {
    reader.Feed(static_cast<uint8_t>(c));
    while (auto section = reader.TakeSection()) sections.push_back(std::move(*section));
  }
  reader.Finish();
  while (auto section = reader.TakeSection()) sections.push_back(std::move(*section));
  return sections;
}

TEST(IniReader, SectionsKeysCommentsAndLineEndsWhereverTheBytesAreSplit) {
  const std::string text =
      "\xEF\xBB\xBF; a list\r\n"
      "stray=before any section\n"
      "[First BBS]\r\n"
      "\tConnectionType = Telnet\r\n"
      "# comment\n"
      "Address=bbs.example.org\n"
      "no equals here\n"
      "Comment=a=b\n"
      "  [ Second ] \n"
      "Port=2323";  // no line end at the end of the file
  std::vector<IniSection> sections = ReadAll(text);
  // The byte order mark does not spoil the first comment line, and "stray" belongs to no section,
  // so it does not open one.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "First BBS");
  EXPECT_EQ(sections[0].Value("connectiontype"), "Telnet");
  EXPECT_EQ(sections[0].Value("ADDRESS"), "bbs.example.org");
  // The line is split at its first equals sign, so later ones stay in the value.
  EXPECT_EQ(sections[0].Value("Comment"), "a=b");
  // ConnectionType, Address and Comment; the line without an equals sign and the "#" line add
  // nothing.
  EXPECT_EQ(sections[0].values.size(), 3u);
  EXPECT_EQ(sections[1].name, "Second");
  // This last line has no line end, so its value depends on Finish closing the line and the
  // section.
  EXPECT_EQ(sections[1].Value("Port"), "2323");
  EXPECT_FALSE(sections[0].binary || sections[0].lineTooLong);
}

TEST(IniReader, HostileFilesStayBounded) {
  // A line of a megabyte: cut, and its section marked.
  std::vector<IniSection> sections = ReadAll("[Long]\nAddress=" + std::string(1 << 20, 'a') + "\n[Next]\nPort=1\n");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_TRUE(sections[0].lineTooLong);
  EXPECT_LE(sections[0].Value("Address")->size(), IniReader::kMaxLine);
  // The mark belongs to the section with the long line and must be clear again when the next one
  // begins.
  EXPECT_FALSE(sections[1].lineTooLong);
  // A section name of a megabyte without a line end.
  sections = ReadAll("[" + std::string(1 << 20, 'n'));
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_TRUE(sections[0].lineTooLong);
  // Many values: only the first ones are kept.
  std::string many = "[Many]\n";
  for (int i = 0; i < 1000; ++i) many += "Key" + std::to_string(i) + "=v\n";
  sections = ReadAll(many);
  EXPECT_EQ(sections[0].values.size(), IniReader::kMaxValues);
  // Binary bytes mark their section, and only it.
  sections = ReadAll("[Bin]\nAddress=a\0\x01\xff"s + "\n[Text]\nAddress=b\n");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_TRUE(sections[0].binary);
  EXPECT_FALSE(sections[1].binary);
}

// One row of the import table. A row with a number is checked for number, terminal and password; a
// row without one is checked for its reason alone, so the reason in the other rows has no effect.
struct ImportCase {
  const char* what;
  std::string section;  // the lines after [Name]
  std::string number;   // the entry's number; empty: left out
  LeftOutReason reason = LeftOutReason::kMalformed;
  uint8_t terminal = 1;
  std::string password = "";
};

TEST(BbsListImport, EachConnectionTypeBecomesTheNumberTheModemDials) {
  const ImportCase cases[] = {
      {"telnet, usual port", "ConnectionType=Telnet\nAddress=bbs.example.org\nPort=23\n", "bbs.example.org"},
      {"telnet, no type, no port", "Address=a.example\n", "a.example"},
      {"telnet, own port", "ConnectionType=telnet\nAddress=b.example\nPort=2323\n", "b.example:2323"},
      {"raw", "ConnectionType=Raw\nAddress=c.example\nPort=6400\n", "raw://c.example:6400"},
      {"raw wants a port", "ConnectionType=Raw\nAddress=c.example\n", "", LeftOutReason::kMalformed},
      {"ssh", "ConnectionType=SSH\nAddress=d.ex\nPort=22\nUsername=bbs\n", "ssh://bbs@d.ex"},
      {"rlogin",
       "ConnectionType=RLogin\nAddress=e.ex\nUsername=joe\nPassword=secret\n",
       "rlogin://joe@e.ex",
       {},
       1,
       "secret"},
      {"IPv6", "Address=::1\nPort=2323\n", "[::1]:2323"},
      {"host:port in the address", "Address=l.ex:2424\n", "l.ex:2424"},
      {"modem", "ConnectionType=Modem\nAddress=555-1234\n", "555-1234"},
      {"avatar terminal", "Address=f.ex\nTerminalType=Avatar/0+\n", "f.ex", {}, 2},
      {"vt52 terminal", "Address=g.ex\nTerminalType=VT52\n", "g.ex", {}, 3},
      {"an unknown terminal is ANSI", "Address=h.ex\nTerminalType=xterm-256color\n", "h.ex", {}, 1},
      {"password cut to 15", "Address=i.ex\nPassword=0123456789abcdefXYZ\n", "i.ex", {}, 1, "0123456789abcde"},
      {"long address: a number", "Address=a-very-long-host-name.example.org\n", "*0000"},
      {"M would dial by Mercury", "Address=mbbs.ex\n", "*0000"},
      {"serial", "ConnectionType=Serial\nAddress=/dev/ttyS0\n", "", LeftOutReason::kUnsupportedType},
      {"shell", "ConnectionType=Shell\nAddress=rm -rf /\n", "", LeftOutReason::kUnsupportedType},
      {"TLS telnet", "ConnectionType=TelnetS\nAddress=j.ex\n", "", LeftOutReason::kUnsupportedType},
      {"no address", "ConnectionType=Telnet\n", "", LeftOutReason::kMalformed},
      {"port out of range", "Address=k.ex\nPort=70000\n", "", LeftOutReason::kMalformed},
      {"a command in the address", "Address=k.ex;ATZ\n", "", LeftOutReason::kMalformed},
      {"a blank in the address", "Address=k.ex raw\n", "", LeftOutReason::kMalformed},
      {"a user the modem refuses", "ConnectionType=SSH\nAddress=k.ex\nUsername=a b\n", "", LeftOutReason::kMalformed},
      {"the directory has it", "Address=known.ex\n", "", LeftOutReason::kDuplicate},
      {"the same, written otherwise", "ConnectionType=Telnet\nAddress=KNOWN.ex\nPort=23\n", "",
       LeftOutReason::kDuplicate},
  };
  Settings settings;
  for (const ImportCase& c : cases) {
    // Each case gets a new list and number book, so the first star number is *0000 each time and
    // no case sees another's boards as duplicates.
    DirectoryList list;
    list.count = 1;
    SetField(list.Slot(1).name, "Known");
    // Written with its scheme on purpose: "known.ex" and "KNOWN.ex" with port 23 must both match
    // it, so duplicates are found by where they lead and not by their spelling.
    SetField(list.Slot(1).number, "telnet://known.ex");
    NumberBook numbers;
    ImportSummary summary = ImportBbsList("[A Board]\n" + c.section, list, numbers, settings);
    EXPECT_EQ(summary.boards, 1) << c.what;
    if (c.number.empty()) {
      EXPECT_EQ(list.count, 1) << c.what;
      ASSERT_EQ(summary.leftOut.size(), 1u) << c.what;
      EXPECT_EQ(summary.leftOut[0].second, c.reason) << c.what;
      continue;
    }
    ASSERT_EQ(list.count, 2) << c.what;
    const DirectoryEntry& entry = list.Slot(2);
    EXPECT_EQ(FieldValue(entry.name), "A Board") << c.what;
    EXPECT_EQ(FieldValue(entry.number), c.number) << c.what;
    EXPECT_EQ(entry.terminal, c.terminal) << c.what;
    EXPECT_EQ(FieldValue(entry.password), c.password) << c.what;
    // An INI board has no speed here, so the entry takes the one a blank entry gets from the
    // settings.
    EXPECT_EQ(entry.baud, MakeBlankEntry(settings).baud) << c.what;
    if (c.number == "*0000") {
      ASSERT_EQ(numbers.added.size(), 1u) << c.what;
      // "Address=" is eight characters long, so substr(8, 1) is the first letter of the address.
      // This works because both *0000 rows start with that key; a new row of this kind must do the
      // same.
      EXPECT_EQ(numbers.added[0].second.substr(0, 1), c.section.substr(8, 1)) << c.what;
      EXPECT_NE(numbers.AddedLines("X.LST").find("*0000 = "), std::string::npos) << c.what;
    }
  }
}

TEST(BbsListImport, NamesAreCutAndABlankDirectoryIsReplaced) {
  Settings settings;
  DirectoryList list;
  list.count = 1;  // a fresh directory: one blank entry
  // The parsed number file already uses *0000. The address of 25 + 3 = 28 characters does not fit
  // an entry, so it needs the next free number.
  NumberBook numbers{NumberFile::Parse("*0000 = taken.example\n"), {}};
  ImportSummary summary = ImportBbsList("[" + std::string(40, 'N') + "]\nAddress=x.example:99\n[\x01]\nAddress=y.ex\n" +
                                            "[Long One]\nAddress=" + std::string(25, 'z') + ".ex\n",
                                        list, numbers, settings);
  // Three sections come in and the one with the binary name is dropped. The other two take slots 1
  // and 2, since the first overwrites the blank entry instead of following it.
  ASSERT_EQ(list.count, 2);
  // 40 characters are cut to the 30 of the name field.
  EXPECT_EQ(FieldText(list.Slot(1).name), std::string(30, 'N'));
  EXPECT_EQ(FieldValue(list.Slot(2).number), "*0001") << "a number the file has is not taken again";
  EXPECT_EQ(summary.added, 2);
  EXPECT_EQ(summary.leftOutCounts[static_cast<size_t>(LeftOutReason::kMalformed)], 1) << "the binary name";
}

// Several hundred boards of every kind, as a published list holds them.
std::string PublishedList(int boards) {
  // The order matters to the tests below: of every eight boards the first five can be imported and
  // the last three cannot, and the expected slots and counts follow from that.
  static const char* const kTypes[] = {"Telnet", "SSH", "RLogin", "Raw", "Modem", "Serial", "Shell", "TelnetS"};
  std::string text = "; a published list\n";
  for (int i = 0; i < boards; ++i) {
    std::string type = kTypes[i % 8];
    text += "[Board " + std::to_string(i) + "]\n\tConnectionType=" + type + "\n\tAddress=";
    // A modem board gets a phone number. It also gets a Port line below, which the import does not
    // put into the number: board 4 becomes "555-1004".
    text += type == "Modem" ? "555-" + std::to_string(1000 + i) : "bbs" + std::to_string(i) + ".ex.net";
    // Ports start at 2000, so none is a usual port that would be dropped from the number.
    text += "\n\tPort=" + std::to_string(2000 + i) + "\n\tUsername=user" + std::to_string(i) +
            "\n\tPassword=pw\n\tAdded=20240101\n\tComment=board number " + std::to_string(i) + "\n\n";
  }
  return text;
}

TEST(BbsListImport, APublishedListFillsTheDirectoryAndSaysWhatWasLeft) {
  Settings settings;
  DirectoryList list;
  NumberBook numbers;
  ImportSummary summary = ImportBbsList(PublishedList(400), list, numbers, settings);
  EXPECT_EQ(summary.boards, 400);
  EXPECT_EQ(list.count, kMaxEntries);
  // Five of every eight boards can be added, so the directory is full after the first 160 boards.
  EXPECT_EQ(summary.added, kMaxEntries);
  auto count = [&](LeftOutReason r) { return summary.leftOutCounts[static_cast<size_t>(r)]; };
  EXPECT_EQ(count(LeftOutReason::kUnsupportedType), 150);  // 3 of every 8
  // 250 of the 400 boards have a supported type and 100 of them fit, which leaves 150 without
  // room.
  EXPECT_EQ(count(LeftOutReason::kDirectoryFull), 400 - 150 - 100);
  EXPECT_EQ(FieldValue(list.Slot(1).number), "bbs0.ex.net:2000");
  EXPECT_EQ(FieldValue(list.Slot(2).number), "*0000");
  // With scheme, user and port this is 28 characters, too long for the 20 of the number field.
  // Board 0 fits with 16 and stays in its entry.
  EXPECT_EQ(numbers.Find("*0000"), "ssh://user1@bbs1.ex.net:2001");
  // Board 2, an RLogin board, took *0001, and this one needs a star number because its text has 22
  // characters.
  EXPECT_EQ(FieldValue(list.Slot(4).number), "*0002");  // raw://bbs3.ex.net:2003
  EXPECT_EQ(FieldValue(list.Slot(5).number), "555-1004");
  std::vector<std::string> lines = summary.Lines();
  EXPECT_EQ(lines[0], "400 boards read, 100 added.");
  EXPECT_NE(lines[1].find("150 of other connection types"), std::string::npos);

  // The same list again: every board is a duplicate or has no room.
  ImportSummary again = ImportBbsList(PublishedList(400), list, numbers, settings);
  EXPECT_EQ(again.added, 0);
  // The directory is full, yet the 100 boards it holds count as duplicates, so that test comes
  // before the one for room. The same number book must be passed again, as it says what the star
  // numbers stand for.
  EXPECT_EQ(again.leftOutCounts[static_cast<size_t>(LeftOutReason::kDuplicate)], 100);
}

TEST(BbsListImport, TenThousandSectionsAndBinaryNoise) {
  Settings settings;
  DirectoryList list;
  NumberBook numbers;
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "[S" + std::to_string(i) + "]\nConnectionType=Serial\n";
  // 131 is odd, so the product runs through all 256 byte values, 16 times in 4096 steps. Some of
  // them are "[", which may open further sections; hence the check for at least 10000 boards.
  for (int i = 0; i < 4096; ++i) text += static_cast<char>((i * 131) & 0xFF);
  ImportSummary summary = ImportBbsList(text, list, numbers, settings);
  EXPECT_GE(summary.boards, 10000);
  EXPECT_EQ(summary.added, 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_LE(summary.leftOut.size(), ImportSummary::kMaxListed);
  // The list of boards left out stops at kMaxListed, and the last line stands for the rest.
  EXPECT_EQ(summary.Lines().back().substr(0, 6), "  ... ");
}

TEST(BbsListExport, WritesEveryEntryAndReadsBackTheSame) {
  Settings settings;
  DirectoryList list;
  NumberBook numbers;
  ImportBbsList(PublishedList(40), list, numbers, settings);
  SetField(list.Slot(1).name, "Odd [name]");
  // The count goes up first, so that the new slot is already part of the list when it is filled.
  list.count += 1;
  list.Slot(list.count) = list.Slot(1);  // a second entry of the same name
  std::string exported = ExportBbsList(list, numbers);
  // A "]" inside the name would end the section header early, so brackets are written as round
  // ones.
  EXPECT_NE(exported.find("[Odd (name)]\n\tConnectionType=Telnet\n\tAddress=bbs0.ex.net\n\tPort=2000\n"),
            std::string::npos);
  EXPECT_NE(exported.find("[Odd (name) (2)]"), std::string::npos);

  DirectoryList back;
  NumberBook backNumbers;
  ImportSummary summary = ImportBbsList(exported, back, backNumbers, settings);
  // The copy has its own section name, "(2)", but the same number, and the number is what makes it
  // a duplicate. It sits in the last slot, so leaving it out does not shift the others.
  EXPECT_EQ(summary.leftOutCounts[static_cast<size_t>(LeftOutReason::kDuplicate)], 1);
  ASSERT_EQ(back.count, list.count - 1);
  for (int slot = 1; slot <= back.count; ++slot) {
    // Star numbers belong to one book and need not agree between two. Both sides are therefore
    // resolved to the number they stand for; a number the book does not know is compared as it is.
    auto dialled = [](const DirectoryEntry& e, const NumberBook& book) {
      std::string number = FieldValue(e.number);
      return book.Find(number).value_or(number);
    };
    EXPECT_EQ(dialled(back.Slot(slot), backNumbers), dialled(list.Slot(slot), numbers)) << slot;
    EXPECT_EQ(FieldValue(back.Slot(slot).password), FieldValue(list.Slot(slot).password)) << slot;
  }
}

TEST(BbsListFile, OnlyRegularFilesOfBoundedSizeAndPrivateExports) {
  TempDirectory directory;
  std::string error;
  EXPECT_FALSE(ReadBbsListFile(directory.File("MISSING.LST"), error));
  EXPECT_FALSE(ReadBbsListFile(directory.Path(), error));
  EXPECT_NE(error.find("not a file"), std::string::npos);
  ::mkfifo(directory.File("FIFO.LST").c_str(), 0600);
  EXPECT_FALSE(ReadBbsListFile(directory.File("FIFO.LST"), error)) << "a pipe is never waited on";
  {
    std::ofstream big(directory.File("BIG.LST"));
    // One byte written at offset kMaxListBytes makes the file one byte larger than the limit
    // without writing all the bytes before it.
    big.seekp(kMaxListBytes);
    big << 'x';
  }
  EXPECT_FALSE(ReadBbsListFile(directory.File("BIG.LST"), error));
  EXPECT_NE(error.find("larger"), std::string::npos);

  std::ofstream(directory.File("BBS.LST")) << PublishedList(3);
  // The number file has a line of its own, and the import must add its lines behind it without
  // changing it.
  std::ofstream(directory.File("KORVELT.NUM")) << "# mine\n";
  DirectoryList list;
  list.fileName = directory.File("BBS.PHN");
  ListImport import = ImportBbsListFile(directory.File("BBS.LST"), list, directory.File("KORVELT.NUM"), Settings{});
  ASSERT_TRUE(import.summary) << import.error;
  EXPECT_EQ(list.count, 3);
  // Of the three boards the telnet one fits its entry; the SSH and RLogin ones are too long and
  // get the two star numbers.
  EXPECT_EQ(testing::Slurp(directory.File("KORVELT.NUM")),
            "# mine\n\n# boards imported from BBS.LST\n*0000 = ssh://user1@bbs1.ex.net:2001\n*0001 = "
            "rlogin://user2@bbs2.ex.net:2002\n");

  // The list holds only star numbers for two boards, so the export needs the number file the
  // import has just written. The address checked below comes from there.
  ASSERT_TRUE(ExportBbsListFile(list, directory.File("OUT.LST"), directory.File("KORVELT.NUM"), error)) << error;
  struct stat status {};
  ASSERT_EQ(::stat(directory.File("OUT.LST").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the list holds the passwords";
  EXPECT_NE(testing::Slurp(directory.File("OUT.LST")).find("Address=bbs1.ex.net"), std::string::npos);
}

}  // namespace
}  // namespace korvelt
