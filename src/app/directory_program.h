// The directory screen opened from the program: its services taken from the Program.
#pragma once

namespace korvelt {

class Program;

// Runs the directory screen on the program's directory state, settings and screen.
void OpenDirectoryScreen(Program& program);

}  // namespace korvelt
