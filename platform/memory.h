// How the process's memory is kept: what the allocator keeps of what it is given back, and the
// page size asked for a large buffer.
#pragma once

#include <cstddef>

namespace pmx::platform {

// For a program that builds and drops buffers of the same sizes over and over (a batch of export
// files): memory freed stays with the process for the next buffer instead of being handed back to
// the system after each one and faulted in again page by page. A no-op where the allocator
// already keeps it.
void KeepFreedMemoryForReuse() noexcept;

// For a large buffer about to be filled once and read many times (a table's records): asks the
// system to back it with large pages where it can, so that filling it takes a few page faults
// instead of one every 4 KiB. Only a hint: a no-op where the system has no such pages.
void PreferLargePages(void* start, std::size_t size) noexcept;

}  // namespace pmx::platform
