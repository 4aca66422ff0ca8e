// The pick menu: a heading, "Select Choice or ESC to Quit", topics chosen by their
// function key or the cursor, and a comment line for the highlighted topic.
#pragma once

#include <string>
#include <vector>

#include "toolkit/ui.h"

namespace korvelt {

struct MenuTopic {
  std::string text;
  std::string comment;
};

struct PickMenu {
  std::string heading;
  std::string subHeading = "Select Choice or ESC to Quit";
  std::vector<MenuTopic> topics;
  bool functionKeyPrefixes = true;  // F1..F10 before the topics, and the keys choose them
  bool letterChooses = false;       // a letter chooses the next topic it begins, not only moves to it
  int top = 4;                      // row of the box's top border
};

// Runs the menu with the highlight on topic `highlight` (0-based). Returns the chosen
// topic's index, or -1 for ESC (or the right mouse button).
int RunPickMenu(Ui& ui, const PickMenu& menu, int highlight);

}  // namespace korvelt
