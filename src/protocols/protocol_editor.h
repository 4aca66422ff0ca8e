// The protocol edit form (EditProtocol) and the configuration menu's Protocols topic.
#pragma once

#include "core/protocol_table.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "toolkit/ui.h"

namespace korvelt {

// Edits one slot (7..15); F10 stores it when both programs exist. True when stored.
bool EditProtocol(Ui& ui, const Settings& settings, ProtocolTable& table, int slot);

// The program of a command line as the editor checks it: the first word, in the protocol
// path when it has no "/", else on PATH; empty when there is none.
std::string ProtocolProgramPath(const Settings& settings, const Environment& environment, std::string_view commandLine);

// The edit menu with slot 1 preselected, the editor on each choice, until ESC; then the
// table is saved to path.
void EditProtocols(Ui& ui, const Settings& settings, ProtocolTable& table, const std::string& path);

}  // namespace korvelt
