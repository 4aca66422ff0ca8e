// The modem dialler's driver: DialEntry runs the dial engine against the port, the
// dialler's window, the keys and the clock, and hands a connected line to the session.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "automation/key_reader.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "platform/platform.h"
#include "serial/call_host.h"
#include "serial/call_state.h"
#include "serial/dial_engine.h"
#include "serial/line_control.h"
#include "serial/serial_port.h"
#include "toolkit/ui.h"

namespace korvelt {

// What the dialler reaches of the program: what the session reaches for a call, and the
// scroll-back buffer.
struct DiallerHost : CallHost {
  // The scroll-back buffer's line input (the connect line goes there); empty: none.
  std::function<void(std::string_view line)> addScrollBackLine = {};
};

// What runs once the modem has connected (the terminal session).
class OnLineSession {
 public:
  virtual ~OnLineSession() = default;
  // Runs the call to its end; true when the entry is to be dialled again.
  [[nodiscard]] virtual bool ConnectedSession(const std::string& modemLine, DirectoryEntry& entry, int slot,
                                              TagSet& tags) = 0;
};

// What the dialler hands the IEMSI negotiation: the entry's packet before the call, and
// each modem response while it dials. Does nothing until the negotiation is there.
class DiallerIemsi {
 public:
  virtual ~DiallerIemsi() = default;
  virtual void PrepareForCall(const DirectoryEntry&) {}
  virtual void FeedModemLine(std::string_view) {}
};

// The plan of a call to the entry: its texts and the modem strings as the engine wants
// them.
DialPlan MakeDialPlan(const DirectoryEntry& entry, const Settings& settings,
                      const std::function<std::string(std::string_view)>& expand, bool autoDial, bool singleEntry);

class ModemDialler : public Dialler {
 public:
  ModemDialler(DiallerHost host, OnLineSession& session, DiallerIemsi& iemsi)
      : host_(std::move(host)), session_(session), iemsi_(iemsi) {}

  DialOutcome DialEntry(DirectoryEntry& entry, int slot, TagSet& tags) override;

 private:
  struct Call {
    DirectoryEntry& entry;
    int slot;
    TagSet& tags;
  };

  // Carries out one action; the end once the engine hands it out.
  std::optional<DialEnd> Carry(DialEngine& engine, const DialAction& action, const Call& call);
  DialEngine::PortCheck OpenPort(const DirectoryEntry& entry);
  void ReadByte(DialEngine& engine);
  void ReadKey(DialEngine& engine);
  void Wait(const DialAction& wait);
  bool RunSession(const std::string& connectLine, const Call& call);
  void Finish(const DialEnd& end, TagSet& tags);

  // The dialler's window.
  void StartScreen();
  void ClearWindow();
  void WriteLine(std::string_view text, uint8_t attribute);
  void Status(std::string_view text);

  int64_t NowMs() const { return host_.line.NowMs(); }

  DiallerHost host_;
  OnLineSession& session_;
  DiallerIemsi& iemsi_;
  int row_ = 1;
};

}  // namespace korvelt
