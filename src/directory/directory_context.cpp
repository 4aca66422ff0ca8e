// What the directory screen and the entry editor work with: the list, the program's
// services they call, and the dialler they hand calls to.
#include "directory/directory_context.h"

namespace korvelt {

std::string IemsiText(const DirectoryContext& context, uint8_t packet) {
  if (packet == 0 || packet > 10 || !context.iemsiTitle) return PaddedOrCut("NONE", 20);
  return PaddedOrCut(context.iemsiTitle(packet), 20);
}

}  // namespace korvelt
