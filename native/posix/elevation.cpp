/*
 * Reports the process as elevated when its effective user is root.
 */
#include "native/elevation.h"

#include <unistd.h>

namespace corvane::native {

bool IsProcessElevated() {
  return ::geteuid() == 0;
}

}  // namespace corvane::native
