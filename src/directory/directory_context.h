// What the directory screen and the entry editor work with: the list, the program's
// services they call, and the dialler they hand calls to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/settings.h"
#include "directory/directory_file.h"
#include "directory/entry_texts.h"
#include "toolkit/ui.h"

namespace korvelt {

// One flag per slot, index 0 for slot 1: the entries queued for dialling.
using TagSet = std::array<bool, kMaxEntries>;

// How one DialEntry ended, and whether the same entry is to be dialled again.
struct DialOutcome {
  enum class Ending : uint8_t {
    kSessionRan,  // the modem connected and the session had the line
    kBusy,        // a busy line handed back for the queue to move on
    kSkipped,     // SPACE: the attempt given up, the entry kept
    kAbandoned,   // ESC: the queue emptied
    kFailed,      // the port or the modem would not take the call; the queue emptied
  };
  Ending ending = Ending::kFailed;
  bool dialAgain = false;

  bool operator==(const DialOutcome&) const = default;
};

// The call the directory hands an entry to. It takes its copy of the entry as the current
// call, updates the entry (calls, lastOn, totalTime) through the reference and may clear
// tags; the outcome says whether the entry should be dialled again.
class Dialler {
 public:
  virtual ~Dialler() = default;
  virtual DialOutcome DialEntry(DirectoryEntry& entry, int slot, TagSet& tags) = 0;
};

// The directory's state that outlives one visit of the screen.
struct DirectoryState {
  DirectoryList list;
  TagSet tags{};
  // Read by script learning: an existing script is overwritten while this is on.
  bool scriptOverwriteMode = false;
  // The record used for numbers typed by hand.
  DirectoryEntry manualDial;
};

struct DirectoryContext {
  DirectoryContext(Ui& ui_, Settings& settings_, DirectoryState& state_, DirectoryFileHost& files_, Dialler& dialler_,
                   Printer& printer_, const ProtocolLookup& protocols_)
      : ui(ui_),
        settings(settings_),
        state(state_),
        files(files_),
        dialler(dialler_),
        printer(printer_),
        protocols(protocols_) {}

  Ui& ui;
  Settings& settings;
  DirectoryState& state;
  DirectoryFileHost& files;  // numbered errors and advisory boxes
  Dialler& dialler;
  Printer& printer;
  const ProtocolLookup& protocols;

  // Title of IEMSI packet 1..10, empty when the packet has none.
  std::function<std::string(int packet)> iemsiTitle;
  // The protocol selection menu, opened on a slot; returns the chosen slot or 0.
  std::function<int(int slot)> chooseProtocol;
  // The other screens reachable from the directory; empty ones do nothing.
  std::function<void()> editFileList, runShell, viewScrollBack, showMacroSummary;
  // The command processor's name for the help page.
  std::string shellName = "the shell";
  // A [QUIT] token was expanded during a call; then the screen queues the keys that leave it.
  std::function<bool()> quitRequested;
  std::function<void(std::string keys)> setPendingKeys;

  DirectoryList& List() { return state.list; }
};

// The title of an entry's IEMSI packet, left-aligned in 20, or "NONE".
std::string IemsiText(const DirectoryContext& context, uint8_t packet);

}  // namespace korvelt
