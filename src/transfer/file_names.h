// Safety of file names that come from the remote side, and finding an existing file
// whatever its case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

// Reduces a name sent by the remote side to one harmless component: only the part after
// the last '/', '\' or ':' is kept, control characters become '_', and an empty name,
// "." or ".." becomes "UNNAMED", and a name longer than the system takes is shortened
// before its extension. The result never leaves the receiving directory.
std::string SafeReceivedName(std::string_view remoteName);

// The entry of `directory` whose name equals `name` without regard to case (an exact
// match first), or nothing.
std::optional<std::filesystem::path> FindWithoutCase(const std::filesystem::path& directory, std::string_view name);

// `name` when no file of that name (in any case) is in `directory`; otherwise the first
// free "stem_N.ext" for N = 1, 2, ... (the stem shortened where the name would grow too
// long).
std::string FreeNameFor(const std::filesystem::path& directory, const std::string& name);

}  // namespace korvelt
