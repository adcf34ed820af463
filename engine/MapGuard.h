// Keeps a file mapping from killing the process when its file shrinks.
//
// A page of a mapped file that lies past the file's end after another program
// truncated it raises SIGBUS on access. The guard's handler maps a zero page
// over the faulting page of a guarded range, so that the read (or write) that
// faulted goes on and sees zeros, and marks the range lost. (The system takes
// every page past the new end from a private mapping, edited copies too: the
// image then reads zeros there, and its owner is told to reload.) Faults
// outside every guarded range go to the handler that was there before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlith {

class MapGuard {
  public:
    // Guards [begin, begin + length), a mapping of whole pages. Returns a slot
    // for Lost and Release, or -1 when every slot is taken (the caller then
    // does without a mapping).
    static int Guard(void* begin, size_t length);
    // Stops guarding; before the range is unmapped.
    static void Release(int slot);
    // True once a page of the range was lost to a shortened file.
    static bool Lost(int slot);
};

} // namespace vorlith
