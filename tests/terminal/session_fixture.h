// A terminal session built from the parts a test gives: the parts it leaves out do
// nothing, and without hot keys of its own only ALT-H (hang up) and ALT-R (the bar) act.
#pragma once

#include <utility>

#include "platform/key_codes.h"
#include "terminal/session.h"

namespace korvelt::testing {

// The parts a test hands the session; null: a part that does nothing.
struct GivenParts {
  SessionRecorders* recorders = nullptr;
  SessionScrollBack* scrollBack = nullptr;
  SessionScript* script = nullptr;
  SessionIemsi* iemsi = nullptr;
  SessionTransfers* transfers = nullptr;
  SessionHotKeys* hotKeys = nullptr;
};

class HangUpAndBarKeys : public SessionHotKeys {
 public:
  void Attach(TerminalSession& session) { session_ = &session; }
  int Pressed(int key) override {
    if (key == keys::AltLetter('H')) session_->HangUpKey();
    if (key == keys::AltLetter('R')) session_->Bar().Toggle();
    return key;
  }
  bool InHotKeySet(int key) const override { return key == keys::AltLetter('H') || key == keys::AltLetter('R'); }

 private:
  TerminalSession* session_ = nullptr;
};

class AbsentParts {
 protected:
  SessionParts Fill(const GivenParts& given) {
    return SessionParts{given.recorders ? *given.recorders : recorders_,
                        given.scrollBack ? *given.scrollBack : scrollBack_,
                        given.script ? *given.script : script_,
                        given.iemsi ? *given.iemsi : iemsi_,
                        given.transfers ? *given.transfers : transfers_,
                        given.hotKeys ? *given.hotKeys : static_cast<SessionHotKeys&>(ownHotKeys_)};
  }

  SessionRecorders recorders_;
  SessionScrollBack scrollBack_;
  SessionScript script_;
  SessionIemsi iemsi_;
  SessionTransfers transfers_;
  HangUpAndBarKeys ownHotKeys_;
};

class SessionUnderTest : private AbsentParts, public TerminalSession {
 public:
  SessionUnderTest(CallHost host, const GivenParts& given) : TerminalSession(std::move(host), Fill(given)) {
    ownHotKeys_.Attach(*this);
  }
};

}  // namespace korvelt::testing
