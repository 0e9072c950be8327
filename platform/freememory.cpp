/*
 * Trims glibc's heap; the 0 leaves no spare room at its top.
 */
#include "freememory.h"

#include <malloc.h>

namespace platform {

void ReleaseFreeMemory() { malloc_trim(0); }

}  // namespace platform
