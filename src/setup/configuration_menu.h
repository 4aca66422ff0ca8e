// The configuration menu and the set-up forms that edit the settings in memory.
#pragma once

#include <string>

namespace korvelt {

class Program;

void RunConfigurationMenu(Program& program);
// The paths form: the program, upload, download, protocol and script paths.
void EditPaths(Program& program);
// Creates every missing directory along the path; true when all of it exists at the end.
bool MakePath(const std::string& path);

}  // namespace korvelt
