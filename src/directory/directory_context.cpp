// What the directory screen and the entry editor work with: the list, the program's
// services they call, and the dialler they hand calls to.
#include "directory/directory_context.h"

namespace korvelt {

void ImmediateDialler::DialEntry(DirectoryEntry& entry, int slot, TagSet& tags, bool& redialFlag) {
  redialFlag = false;
  if (slot >= 1 && slot <= kMaxEntries) tags[static_cast<size_t>(slot - 1)] = false;
}

std::string IemsiText(const DirectoryContext& context, uint8_t packet) {
  if (packet == 0 || packet > 10 || !context.iemsiTitle) return PadRight("NONE", 20);
  return PadRight(context.iemsiTitle(packet), 20);
}

}  // namespace korvelt
