// The IEMSI session packet screens: the list of the ten packets and the edit form.
#pragma once

#include <string>

#include "core/error_reporter.h"
#include "iemsi/iemsi_packet.h"
#include "toolkit/ui.h"

namespace korvelt {

// The list of packets 1..10 ("UNDEFINED" for those without a title); Enter edits one, ESC
// leaves and saves KORVELT.IEM in programPath.
void SelectIemsiPacket(Ui& ui, IemsiPackets& packets, const std::string& programPath, const ErrorReporter& report);

// The form for packet number (1..10), on a copy that replaces the packet when accepted.
bool EditIemsiPacket(Ui& ui, IemsiPackets& packets, int number);

}  // namespace korvelt
