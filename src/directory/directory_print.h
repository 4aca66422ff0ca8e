// The printed directory: a 132-column table of every entry, its key and the totals.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"
#include "directory/directory_file.h"
#include "directory/entry_texts.h"
#include "platform/platform.h"

namespace korvelt {

// The lines of the printout without their line ends, from the condensed-print code to the
// totals; the printer reset and form feed follow the last line.
std::vector<std::string> DirectoryPrintLines(const DirectoryList& list, const ProtocolLookup& protocols);

// Prints slots 1..count on the printer; a printer that is not ready gives errors #35..#38
// and nothing is printed. The directory is not changed.
void PrintDirectory(const DirectoryList& list, const ProtocolLookup& protocols, Printer& printer, ScreenBuffer& screen,
                    const Colours& colours, DirectoryFileHost& host);

}  // namespace korvelt
