// Counts the heap bytes in use in this process (every operator new and delete,
// the module's and the host stand-in's included) and their peak.
#pragma once

#include <cstddef>

namespace qhtml::bench {

std::size_t HeapInUse();
// Makes the peak the bytes in use now and answers them.
std::size_t ResetHeapPeak();
std::size_t HeapPeak();

}  // namespace qhtml::bench
