#pragma once

// How the C library's allocator is set up for this program, before any thread starts.
namespace MemoryAllocator {

// Meetings are read, compared and freed on background threads; their small blocks wait in the
// allocator's fast bins until a large block of the same arena is freed, often on the main
// thread, which then merges them all at once: 20 to 100 ms at 300,000 meetings. Without fast
// bins each free merges its own block; the per-thread cache still serves small blocks as fast.
void avoidMergePauses();

} // namespace MemoryAllocator
