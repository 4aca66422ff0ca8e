// The one interface through which every widget and screen reads keys.
#include "toolkit/key_source.h"

namespace korvelt {

int DirectKeySource::ReadKey() {
  for (;;) {
    int key = platform_.Keys().ReadKey();
    if (key > 0) return key;
    platform_.Events().LeaveIfTerminationRequested();
    platform_.Events().WaitForEvent(-1);
  }
}

}  // namespace korvelt
