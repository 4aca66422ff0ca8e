// The entry editor: one directory entry changed field by field in a window over the screen.
#pragma once

#include "directory/directory_context.h"

namespace korvelt {

// Edits slot 1..count on a working copy; the slot and the directory file change only when
// the user says yes to keeping the changes. The caller redraws its screen afterwards.
void EditEntry(DirectoryContext& context, int slot);

// The protocol selection menu over the slots the lookup names; returns a slot or 0.
int ChooseProtocolSlot(Ui& ui, const ProtocolLookup& protocols, int slot);

}  // namespace korvelt
