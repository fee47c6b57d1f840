// How the process's allocator keeps memory it is given back.
#pragma once

namespace pmx {
inline namespace platform {

// For a program that builds and drops buffers of the same sizes over and over (a batch of export
// files): memory freed stays with the process for the next buffer instead of being handed back to
// the system after each one and faulted in again page by page. A no-op where the allocator
// already keeps it.
void KeepFreedMemoryForReuse() noexcept;

}  // namespace platform
}  // namespace pmx
