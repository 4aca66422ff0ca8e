// The dialling directory screen: the framed list, the detail panel and the single-key commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_context.h"

namespace korvelt {

// Runs the screen until ESC; on return the directory has been saved and the screen cleared.
void RunDirectoryScreen(DirectoryContext& context);

// A name typed for a new directory with every character outside ( ) - 0..9 @ A..Z \ ^ _ `
// a..z { } ~ left out; "NONAME" when nothing is left.
std::string CleanDirectoryName(std::string_view typed);

// What an import of a BBS list took and left out, in a list that scrolls, until Enter or ESC.
void ShowListImport(Ui& ui, std::string_view title, const std::vector<std::string>& lines);

// Swaps neighbours out of order, from the end backwards; equal keys never move.
enum class SortField : uint8_t { kName, kTime, kCalls };
void SortDirectory(DirectoryList& list, SortField field);

}  // namespace korvelt
