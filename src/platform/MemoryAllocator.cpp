#include "MemoryAllocator.h"

#include <malloc.h>

void MemoryAllocator::avoidMergePauses() {
    // Ignored where another allocator stands in (the sanitizers'): nothing to tune there.
    mallopt(M_MXFAST, 0);
}
